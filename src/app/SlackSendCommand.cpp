#include "app/SlackSendCommand.h"

#include "app/ReportCommand.h"
#include "core/GuiThread.h"
#include "integrations/SlackIntegration.h"
#include "platform/oauth2/OAuth2Client.h"

#include <QPointer>
#include <QTextStream>

namespace ledgerly {

SlackSendCommand::SlackSendCommand(const ClientConfig& info, const OAuth2Services& services, QTextStream& in,
                                   QTextStream& out, QTextStream& err, QObject* parent)
    : QObject(parent)
    , m_slack(new SlackIntegration(info, services, this))
    , m_in(in)
    , m_out(out)
    , m_err(err)
{}

SlackSendCommand::~SlackSendCommand() = default;

void SlackSendCommand::start(const QString& channel, const QString& message, bool confirmed,
                             std::function<void(int)> done)
{
    m_channel = channel.startsWith(QLatin1Char('#')) ? channel.mid(1) : channel;
    m_message = message;
    m_confirmed = confirmed;
    m_done = std::move(done);
    OAuth2Client* client = m_slack->client();
    if (!client->isRestoring()) {
        GuiThread::async(this, [this] { withChannels(); });
        return;
    }
    // A locked keyring answers when the user has unlocked it.
    connect(
        client, &OAuth2Client::restoreFinished, this, [this] { withChannels(); }, Qt::SingleShotConnection);
}

void SlackSendCommand::withChannels()
{
    if (!m_slack->isInstalled()) {
        finish(ReportCommand::NotSent,
               tr("Slack is not connected: connect it in Ledgerly's Integrations first; nothing was sent."));
        return;
    }
    QPointer<SlackSendCommand> self(this);
    m_slack->memberChannels().observe([self](Result<QList<SlackRecords::Conversation>> channels) {
        GuiThread::async([self, channels] {
            if (!self)
                return;
            if (channels.isFailure()) {
                self->finish(ReportCommand::SendFailed, channels.error().message());
                return;
            }
            for (const SlackRecords::Conversation& channel : channels.value()) {
                if (channel.name == self->m_channel) {
                    self->post(channel.id);
                    return;
                }
            }
            self->finish(
                ReportCommand::NotSent,
                tr("#%1 is not among your Slack channels that take messages; nothing was sent.").arg(self->m_channel));
        });
    });
}

void SlackSendCommand::post(const QString& id)
{
    m_out << tr("This goes to #%1:").arg(m_channel) << "\n\n" << m_message << "\n\n";
    if (!m_confirmed) {
        m_out << tr("Send it? [y/N] ") << Qt::flush;
        const QString answer = m_in.readLine().trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            finish(ReportCommand::NotSent, tr("Nothing was sent."));
            return;
        }
    }
    QPointer<SlackSendCommand> self(this);
    m_slack->postMessage(id, m_message).observe([self](Result<SlackIntegration::Sent> sent) {
        GuiThread::async([self, sent] {
            if (!self)
                return;
            if (sent.isFailure()) {
                self->finish(ReportCommand::SendFailed, sent.error().message());
                return;
            }
            self->m_out << tr("Sent to #%1").arg(self->m_channel);
            if (sent.value().permalink.isValid())
                self->m_out << ": " << sent.value().permalink.toString();
            self->m_out << Qt::endl;
            self->finish(ReportCommand::Done);
        });
    });
}

void SlackSendCommand::finish(int status, const QString& problem)
{
    if (!problem.isEmpty())
        m_err << "ledgerly report: " << problem << Qt::endl;
    if (m_done)
        std::exchange(m_done, {})(status);
}

} // namespace ledgerly
