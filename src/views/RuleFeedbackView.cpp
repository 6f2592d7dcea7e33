#include "views/RuleFeedbackView.h"

#include "integrations/EventConfiguration.h"
#include "views/Announcer.h"
#include "views/EventConfigurationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgerly {

RuleFeedbackView::RuleFeedbackView(EventConfigurationView* editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_reason(new QLabel(this))
    , m_saved(new QLabel(tr("Saved"), this))
    , m_reset(new QPushButton(tr("Reset to default"), this))
    , m_announcer(new Announcer(this))
{
    Q_ASSERT(editor);
    EventConfiguration* rule = editor->eventConfiguration();
    setObjectName(QStringLiteral("ruleFeedback ") + rule->name());
    m_reason->setObjectName(QStringLiteral("ruleReason"));
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_saved->setObjectName(QStringLiteral("ruleSaved"));
    // Its place is kept, so that the note coming and going never moves the rules below.
    QSizePolicy keepPlace = m_saved->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_saved->setSizePolicy(keepPlace);
    m_saved->hide();
    m_reset->setObjectName(QStringLiteral("resetRule"));
    m_reset->setAccessibleName(tr("Reset %1 to default").arg(rule->name()));
    m_reset->setAutoDefault(false);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addWidget(m_reset);
    actions->addWidget(m_saved);
    actions->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_reason);
    column->addLayout(actions);

    m_savedTimer.setSingleShot(true);
    m_savedTimer.setInterval(SavedNoteMs);
    connect(&m_savedTimer, &QTimer::timeout, m_saved, &QWidget::hide);
    connect(m_reset, &QPushButton::clicked, this, &RuleFeedbackView::resetToDefault);
    connect(rule, &EventConfiguration::changed, this, &RuleFeedbackView::updateReason);
    connect(editor, &EventConfigurationView::saved, this, &RuleFeedbackView::showSaved);
    updateReason();
}

void RuleFeedbackView::resetToDefault()
{
    m_editor->eventConfiguration()->resetToDefault();
    showSaved();
}

void RuleFeedbackView::updateReason()
{
    // The same words commit() writes to standard output, here where the user looks.
    const QString reason = m_editor->cautionReason();
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    m_reset->setEnabled(!m_editor->eventConfiguration()->isDefault());
    if (!reason.isEmpty())
        m_saved->hide();
}

void RuleFeedbackView::showSaved()
{
    m_saved->show();
    m_savedTimer.start();
    m_announcer->announce(tr("%1 saved").arg(m_editor->eventConfiguration()->name()));
}

} // namespace ledgerly
