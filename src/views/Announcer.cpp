#include "views/Announcer.h"

#include "views/Accessibility.h"

namespace ledgerly {

Announcer::Announcer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("announcer"));
    Accessibility::setRole(this, QAccessible::Notification);
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void Announcer::announce(const QString& message)
{
    // Hidden first, so that even the same message again is shown, and heard, again.
    hide();
    setAccessibleName(message);
    show();
}

} // namespace ledgerly
