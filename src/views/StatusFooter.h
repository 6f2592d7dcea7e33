#pragma once

#include <QList>
#include <QWidget>
#include <memory>

class QMenu;

namespace ledgerly {

class Announcer;
class DayCopier;
class IconButton;
class TaskStore;

// The status view's bottom row: what was announced to screen readers, the copy of the day (its menu offers the
// Markdown form and the week) and "Send day", which asks for the day to be posted to Slack.
class StatusFooter final : public QWidget
{
    Q_OBJECT
public:
    StatusFooter(TaskStore* taskStore, QWidget* parent);
    ~StatusFooter() override;

    // Whether the shown day has entries to copy.
    void setHasEntries(bool hasEntries);
    // Whether the day can be sent: a service to send to is connected.
    void setCanSend(bool canSend);
    // Says message to screen readers.
    void announce(const QString& message);
    // The row's controls in reading order.
    QList<QWidget*> focusChain() const;

Q_SIGNALS:
    // Fires with a short note on what a copy did ("Copied 5 entries").
    void noted(const QString& message);
    // Fires when the user asks for the day to be sent.
    void sendRequested();

private:
    void noteCopiedDay();
    void showCopyMenu(const QPoint& position);

    TaskStore* m_taskStore;
    IconButton* m_copyButton;
    QMenu* m_copyMenu;
    std::unique_ptr<DayCopier> m_copier;
    IconButton* m_sendButton;
    Announcer* m_announcer;
    bool m_canSend = false;
    bool m_hasEntries = false;
};

} // namespace ledgerly
