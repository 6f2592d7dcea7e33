#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTextStream;

namespace ledgerly {

class ClientConfig;
class SlackIntegration;
struct OAuth2Services;

// `ledgerly report --send-to '#standup'`: posts a day's message to one of the user's Slack channels with the
// tokens the keyring holds for Slack. Shows the message exactly as it will be posted and asks before posting,
// unless confirmed; nothing is posted on any other answer.
class SlackSendCommand final : public QObject
{
    Q_OBJECT
public:
    SlackSendCommand(const ClientConfig& info, const OAuth2Services& services, QTextStream& in, QTextStream& out,
                     QTextStream& err, QObject* parent = nullptr);
    ~SlackSendCommand() override;

    // Starts the send of message to channel ("#standup" or "standup"); done gets the exit status of
    // ReportCommand once it has ended, on the GUI thread.
    void start(const QString& channel, const QString& message, bool confirmed, std::function<void(int)> done);

private:
    void withChannels();
    void post(const QString& id);
    void finish(int status, const QString& problem = {});

    SlackIntegration* m_slack;
    QTextStream& m_in;
    QTextStream& m_out;
    QTextStream& m_err;
    QString m_channel;
    QString m_message;
    bool m_confirmed = false;
    std::function<void(int)> m_done;
};

} // namespace ledgerly
