#include "views/IntegrationChoicesView.h"

#include "integrations/Integration.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>

namespace ledgerly {

IntegrationChoicesView::IntegrationChoicesView(Integration* integration, QWidget* parent)
    : QGroupBox(integration->choicesCaption(), parent)
    , m_integration(integration)
    , m_boxes(new QVBoxLayout)
    , m_empty(new QLabel(tr("Listed after the first pull."), this))
{
    setObjectName(QStringLiteral("integrationChoices"));
    setFlat(true);
    auto* column = new QVBoxLayout(this);
    column->addLayout(m_boxes);
    m_empty->setTextFormat(Qt::PlainText);
    column->addWidget(m_empty);
    connect(integration, &Integration::choicesChanged, this, &IntegrationChoicesView::rebuild);
    rebuild();
}

void IntegrationChoicesView::rebuild()
{
    while (QLayoutItem* item = m_boxes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Integration::Choice> choices = m_integration->choices();
    for (const Integration::Choice& choice : choices) {
        auto* box = new QCheckBox(choice.name, this);
        box->setProperty("choice", choice.id);
        box->setChecked(choice.chosen);
        box->setAccessibleDescription(tr("Counts in %1's pulls").arg(m_integration->name()));
        connect(box, &QCheckBox::toggled, this, &IntegrationChoicesView::choose);
        m_boxes->addWidget(box);
    }
    m_empty->setVisible(choices.isEmpty());
}

void IntegrationChoicesView::choose()
{
    QStringList ids;
    for (const QCheckBox* box : findChildren<QCheckBox*>()) {
        if (box->isChecked())
            ids << box->property("choice").toString();
    }
    m_integration->choose(ids);
}

} // namespace ledgerly
