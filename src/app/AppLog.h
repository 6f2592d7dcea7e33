#pragma once

#include <QLoggingCategory>

// The application's own messages (ledgerly.app): start, tray, URLs handed over.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
