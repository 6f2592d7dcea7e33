#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ledgerly {

class SlackIntegration;
class TaskStore;

// "Send day": the shown day's entries posted to a Slack channel the user belongs to. A picker of the channels
// (the last one sent to comes first), the message exactly as it will be posted, and Send: nothing goes out
// before that click. The outcome is one line: "Sent to #standup" with a link, or why it failed, the text kept
// for another try.
class SendDayView final : public QWidget
{
    Q_OBJECT
public:
    SendDayView(SlackIntegration* slack, TaskStore* taskStore, QWidget* parent = nullptr);

    // The settings key of the channel last sent to (its ID).
    static QString channelKey() { return QStringLiteral("Slack Send Channel"); }

    // Shows the view with the shown day's message, and asks Slack for the channels.
    void open();
    // The text Send posts.
    QString message() const;

Q_SIGNALS:
    // Fires when the user closes the view.
    void dismissed();
    // Fires with a short note after a message was posted ("Sent to #standup").
    void sent(const QString& note);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void send();
    void showChannels(const QList<QPair<QString, QString>>& channels);
    // text is what is said to screen readers; richText, where given, is shown instead (with a link).
    void setStatus(const QString& text, const QString& richText = {});
    void updateSendButton();

    SlackIntegration* m_slack;
    TaskStore* m_taskStore;
    QComboBox* m_channels;
    QPlainTextEdit* m_preview;
    QLabel* m_status;
    QPushButton* m_cancel;
    QPushButton* m_send;
    bool m_sending = false;
    bool m_sent = false;
    // Moves with each open, so that channels asked for by an earlier opening are dropped.
    quint64 m_opening = 0;
};

} // namespace ledgerly
