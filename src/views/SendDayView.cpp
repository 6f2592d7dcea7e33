#include "views/SendDayView.h"

#include "core/GuiThread.h"
#include "integrations/SlackDayMessage.h"
#include "integrations/SlackIntegration.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgerly {

SendDayView::SendDayView(SlackIntegration* slack, TaskStore* taskStore, QWidget* parent)
    : QWidget(parent)
    , m_slack(slack)
    , m_taskStore(taskStore)
    , m_channels(new QComboBox(this))
    , m_preview(new QPlainTextEdit(this))
    , m_status(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_send(new QPushButton(tr("Send"), this))
{
    setObjectName(QStringLiteral("sendDayView"));
    setAccessibleName(tr("Send day to Slack"));
    setAutoFillBackground(true);
    auto* title = new QLabel(tr("Send day to Slack"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    auto* channelLabel = new QLabel(tr("Channel:"), this);
    channelLabel->setBuddy(m_channels);
    m_channels->setObjectName(QStringLiteral("channelPicker"));
    m_channels->setAccessibleName(tr("Channel"));
    m_preview->setObjectName(QStringLiteral("sendPreview"));
    m_preview->setAccessibleName(tr("Message preview"));
    m_preview->setReadOnly(true);
    m_preview->setTabChangesFocus(true);
    m_status->setObjectName(QStringLiteral("sendStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_status->setOpenExternalLinks(true);
    m_cancel->setObjectName(QStringLiteral("sendCancelButton"));
    m_send->setObjectName(QStringLiteral("sendConfirmButton"));
    m_send->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(m_channels, 1);
    layout->addLayout(channelRow);
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT dismissed();
    });
    connect(m_send, &QPushButton::clicked, this, &SendDayView::send);
    connect(m_channels, &QComboBox::currentIndexChanged, this, &SendDayView::updateSendButton);
    hide();
}

QString SendDayView::message() const
{
    return m_preview->toPlainText();
}

void SendDayView::open()
{
    const quint64 opening = ++m_opening;
    m_sending = false;
    m_sent = false;
    m_cancel->setText(tr("Cancel"));
    m_preview->setPlainText(SlackDayMessage::text(m_taskStore->date(), m_taskStore->taskList()->summaryLines()));
    m_channels->clear();
    setStatus(tr("Asking Slack for your channels…"));
    updateSendButton();
    show();
    raise();
    m_channels->setFocus();
    QPointer<SendDayView> self(this);
    m_slack->memberChannels().observe([self, opening](Result<QList<SlackRecords::Conversation>> channels) {
        QList<QPair<QString, QString>> named;
        if (channels.isSuccess()) {
            for (const SlackRecords::Conversation& channel : channels.value())
                named.append({channel.id, channel.name});
        }
        const QString failure = channels.isFailure() ? channels.error().message() : QString();
        GuiThread::async([self, opening, named, failure] {
            if (!self || self->m_opening != opening)
                return;
            if (!failure.isEmpty())
                self->setStatus(failure);
            else
                self->showChannels(named);
        });
    });
}

void SendDayView::showChannels(const QList<QPair<QString, QString>>& channels)
{
    const QString remembered = Settings::string(channelKey()).value_or(QString());
    for (const auto& [id, name] : channels) {
        // The channel sent to last time comes first, so that Send is one click away.
        if (id == remembered)
            m_channels->insertItem(0, QLatin1Char('#') + name, id);
        else
            m_channels->addItem(QLatin1Char('#') + name, id);
    }
    m_channels->setCurrentIndex(m_channels->count() > 0 ? 0 : -1);
    setStatus(channels.isEmpty() ? tr("You belong to no Slack channel that takes messages.") : QString());
    updateSendButton();
}

void SendDayView::send()
{
    if (m_sending || m_channels->currentIndex() < 0)
        return;
    m_sending = true;
    updateSendButton();
    const QString channel = m_channels->currentData().toString();
    const QString channelName = m_channels->currentText();
    setStatus(tr("Sending to %1…").arg(channelName));
    QPointer<SendDayView> self(this);
    m_slack->postMessage(channel, message()).observe([self, channel, channelName](Result<SlackIntegration::Sent> sent) {
        GuiThread::async([self, channel, channelName, sent] {
            if (!self)
                return;
            self->m_sending = false;
            if (sent.isFailure()) {
                // The text stays as it was for another try.
                self->setStatus(sent.error().message());
                self->updateSendButton();
                return;
            }
            Settings::setString(channelKey(), channel);
            const QString note = tr("Sent to %1").arg(channelName);
            const QUrl link = sent.value().permalink;
            self->m_sent = true;
            self->m_cancel->setText(tr("Close"));
            if (link.isValid())
                self->setStatus(note, QStringLiteral("%1 (<a href=\"%2\">%3</a>)")
                                          .arg(note.toHtmlEscaped(), link.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                               tr("open in Slack")));
            else
                self->setStatus(note);
            self->updateSendButton();
            Q_EMIT self->sent(note);
        });
    });
}

void SendDayView::setStatus(const QString& text, const QString& richText)
{
    m_status->setTextFormat(richText.isEmpty() ? Qt::PlainText : Qt::RichText);
    m_status->setText(richText.isEmpty() ? text : richText);
    m_status->setAccessibleName(text);
    m_status->setVisible(!text.isEmpty());
}

void SendDayView::updateSendButton()
{
    // Once sent, the day is not posted twice from the same opening.
    m_send->setEnabled(!m_sending && !m_sent && m_channels->currentIndex() >= 0);
}

void SendDayView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ledgerly
