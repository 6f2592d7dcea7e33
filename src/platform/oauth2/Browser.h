#pragma once

#include <QUrl>
#include <functional>

namespace ledgerly {

// Opens addresses in the user's web browser. The core library draws nothing, so the application installs
// the real opener (QDesktopServices) at start-up; tests install one that follows the address themselves.
namespace Browser {

// Opens url; returns false when no browser could be started.
using Opener = std::function<bool(const QUrl& url)>;

// Replaces the process-wide opener; an empty function removes it. GUI thread only.
void setOpener(Opener opener);

// Opens url with the installed opener; false when there is none or it failed. GUI thread only.
bool open(const QUrl& url);

} // namespace Browser

} // namespace ledgerly
