#include "views/StatusFooter.h"

#include "journal/DayRange.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/Announcer.h"
#include "views/DayCopier.h"
#include "views/IconButton.h"
#include "views/StatusLook.h"
#include "views/theme/Constants.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>

namespace ledgerly {

StatusFooter::StatusFooter(TaskStore* taskStore, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_copyButton(StatusLook::largeButton(QStringLiteral("File"), QStringLiteral("copyButton"), tr("Copy day"), this))
    , m_copyMenu(new QMenu(parent))
    , m_copier(std::make_unique<DayCopier>(taskStore, QGuiApplication::clipboard()))
    , m_sendButton(StatusLook::largeButton(QStringLiteral("Send"), QStringLiteral("sendButton"), tr("Send day"), this))
    , m_announcer(new Announcer(this))
{
    setObjectName(QStringLiteral("statusFooter"));
    m_sendButton->setEnabled(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_announcer);
    layout->addStretch(1);
    layout->addSpacing(Constants::largePadding);
    layout->addWidget(m_copyButton);
    layout->addSpacing(Constants::largePadding);
    layout->addWidget(m_sendButton);

    // Buttons take focus from the keyboard only, so a click never pulls it out of the field being typed in.
    for (IconButton* button : {m_copyButton, m_sendButton})
        button->setFocusPolicy(Qt::TabFocus);
    connect(m_sendButton, &IconButton::clicked, this, &StatusFooter::sendRequested);
    connect(m_copyButton, &IconButton::clicked, this, [this] {
        m_copier->copyDay();
        noteCopiedDay();
    });
    // Right click, or the menu key on the focused button, offers the other copies.
    m_copyMenu->setObjectName(QStringLiteral("copyMenu"));
    m_copyMenu
        ->addAction(tr("Copy as Markdown"), this,
                    [this] {
                        m_copier->copyDayAsMarkdown();
                        noteCopiedDay();
                    })
        ->setObjectName(QStringLiteral("copyMarkdownAction"));
    m_copyMenu
        ->addAction(tr("Copy this week"), this,
                    [this] {
                        const DayRange copied = m_copier->copyWeek(QLocale().firstDayOfWeek());
                        Q_EMIT noted(copied.isValid() ? tr("Copied %1").arg(DayCopier::rangeName(copied))
                                                      : tr("Copied the week"));
                    })
        ->setObjectName(QStringLiteral("copyWeekAction"));
    m_copyButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_copyButton, &QWidget::customContextMenuRequested, this, &StatusFooter::showCopyMenu);
}

StatusFooter::~StatusFooter() = default;

void StatusFooter::setHasEntries(bool hasEntries)
{
    m_copyButton->setImageName(hasEntries ? QStringLiteral("File Colour") : QStringLiteral("File"));
    m_copyButton->setEnabled(hasEntries);
    m_hasEntries = hasEntries;
    m_sendButton->setEnabled(m_canSend && m_hasEntries);
}

void StatusFooter::setCanSend(bool canSend)
{
    m_canSend = canSend;
    m_sendButton->setEnabled(m_canSend && m_hasEntries);
    m_sendButton->setToolTip(canSend ? tr("Send day") : tr("Send day: connect Slack in Integrations first"));
}

void StatusFooter::announce(const QString& message)
{
    m_announcer->announce(message);
}

QList<QWidget*> StatusFooter::focusChain() const
{
    return {m_copyButton, m_sendButton};
}

void StatusFooter::noteCopiedDay()
{
    const int copied = m_taskStore->taskList()->summaryCount();
    if (copied == 0)
        Q_EMIT noted(tr("Copied the day (no entries)"));
    else
        Q_EMIT noted(copied == 1 ? tr("Copied 1 entry") : tr("Copied %1 entries").arg(copied));
}

void StatusFooter::showCopyMenu(const QPoint& position)
{
    if (!m_copyButton->isEnabled())
        return;
    const QList<QAction*> actions = m_copyMenu->actions();
    actions.last()->setEnabled(m_copier->weekHasEntries(QLocale().firstDayOfWeek()));
    m_copyMenu->popup(m_copyButton->mapToGlobal(position));
}

} // namespace ledgerly
