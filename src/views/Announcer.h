#pragma once

#include <QWidget>

namespace ledgerly {

// A message for screen readers about something that changed away from the keyboard focus (entries a pull
// added, say). It takes no space and draws nothing; each announce shows it anew as a notification named by
// the message, which is what screen readers speak.
class Announcer final : public QWidget
{
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent = nullptr);

    // The last message announced.
    QString message() const { return accessibleName(); }
    void announce(const QString& message);
};

} // namespace ledgerly
