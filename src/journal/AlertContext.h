#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

// The one message shown to the user about something that happened away from the view that caused it: a
// failed pull, an authorisation outcome. The alert sheet shows it while there is one. GUI thread only.
class AlertContext final : public QObject
{
    Q_OBJECT
public:
    explicit AlertContext(QObject* parent = nullptr);

    // The text to show, or nothing when no alert is due.
    const std::optional<QString>& message() const { return m_message; }
    // Shows text, replacing any shown one; nothing (or the text already shown) changes nothing.
    void setMessage(const std::optional<QString>& message);
    // Hides the alert.
    void clear() { setMessage(std::nullopt); }

Q_SIGNALS:
    // Fires after message changed: a new text, or cleared.
    void messageChanged();

private:
    std::optional<QString> m_message;
};

} // namespace ledgerly
