#include "views/IntegrationListView.h"

#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"
#include "views/GitSourceView.h"
#include "views/IntegrationView.h"

#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace ledgerly {

IntegrationListView::IntegrationListView(IntegrationStore* integrationStore, AlertContext* alertContext,
                                         GitSource* gitSource, QWidget* parent)
    : QWidget(parent)
    , m_integrationStore(integrationStore)
    , m_scrollArea(new QScrollArea(this))
{
    Q_ASSERT(integrationStore && alertContext);
    setObjectName(QStringLiteral("integrationListView"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrollArea);

    // The body's colours show through the scroll area.
    m_scrollArea->setObjectName(QStringLiteral("integrationScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_scrollArea->setWidget(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const int indent = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    for (const Integration::State state : Integration::allStates()) {
        Section section;
        section.box = new QWidget(content);
        section.box->setObjectName(Integration::stateName(state) + QStringLiteral(" section"));
        auto* sectionColumn = new QVBoxLayout(section.box);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        auto* heading = new QLabel(Integration::stateName(state), section.box);
        heading->setObjectName(QStringLiteral("sectionHeading"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        sectionColumn->addWidget(heading);
        section.rows = new QVBoxLayout;
        section.rows->setContentsMargins(indent, 0, 0, 0);
        sectionColumn->addLayout(section.rows);
        column->addWidget(section.box);
        m_sections.insert(state, section);
    }
    column->addStretch();

    for (Integration* integration : m_integrationStore->all()) {
        auto* row = new IntegrationView(integration, alertContext, content);
        connect(row, &IntegrationView::configureRequested, this, &IntegrationListView::configureRequested);
        connect(integration, &Integration::stateChanged, this, &IntegrationListView::regroup);
        m_rows.insert(integration, row);
    }
    if (gitSource) {
        m_gitRow = new GitSourceView(gitSource, content);
        connect(m_gitRow, &GitSourceView::configureRequested, this, &IntegrationListView::configureRequested);
    }
    connect(m_integrationStore, &IntegrationStore::changed, this, &IntegrationListView::regroup);
    regroup();
}

void IntegrationListView::regroup()
{
    // Out of every section first, so that a row never sits in two layouts at once.
    for (const Section& section : std::as_const(m_sections)) {
        for (IntegrationView* row : std::as_const(m_rows))
            section.rows->removeWidget(row);
        if (m_gitRow)
            section.rows->removeWidget(m_gitRow);
    }

    QWidget* previous = nullptr;
    for (const Integration::State state : Integration::allStates()) {
        const Section& section = m_sections.value(state);
        QList<QWidget*> members;
        for (Integration* member : m_integrationStore->integrations(state))
            members.append(m_rows.value(member));
        if (m_gitRow && state == Integration::State::Installed)
            members.append(m_gitRow);
        for (QWidget* row : std::as_const(members)) {
            section.rows->addWidget(row);
            row->show();
            // Tab goes through the rows' buttons in reading order.
            QWidget* button = row->findChild<QWidget*>(QStringLiteral("integrationButton"));
            if (previous && button)
                setTabOrder(previous, button);
            if (button)
                previous = button;
        }
        section.box->setVisible(!members.isEmpty());
    }
}

QStringList IntegrationListView::section(Integration::State state) const
{
    QStringList names;
    const Section& section = m_sections.value(state);
    if (section.box->isHidden())
        return names;
    for (int i = 0; i < section.rows->count(); ++i) {
        QWidget* widget = section.rows->itemAt(i)->widget();
        if (auto* row = qobject_cast<IntegrationView*>(widget))
            names.append(row->integration()->name());
        else if (auto* gitRow = qobject_cast<GitSourceView*>(widget))
            names.append(gitRow->gitSource()->sourceName());
    }
    return names;
}

} // namespace ledgerly
