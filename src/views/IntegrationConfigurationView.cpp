#include "views/IntegrationConfigurationView.h"

#include "integrations/Integration.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/EventConfigurationView.h"
#include "views/IconButton.h"
#include "views/RuleFeedbackView.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>

namespace ledgerly {

IntegrationConfigurationView::IntegrationConfigurationView(Integration* integration, ColourScheme* colourScheme,
                                                           QWidget* parent)
    : QWidget(parent)
    , m_integration(integration)
    , m_colourScheme(colourScheme)
    , m_dumpButton(new IconButton(QStringLiteral("Dump Colour"),
                                  QSize(Constants::largeIconWidth, Constants::largeIconHeight), 5, this))
{
    Q_ASSERT(integration && colourScheme);
    setObjectName(QStringLiteral("integrationConfigurationView ") + integration->name());
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(integration->name(), this);
    title->setObjectName(QStringLiteral("integrationTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    // The rules scroll when there are more than the popover can show.
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("rulesScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->viewport()->setAutoFillBackground(false);
    auto* rules = new QWidget;
    rules->setObjectName(QStringLiteral("rules"));
    rules->setAutoFillBackground(false);
    auto* rulesColumn = new QVBoxLayout(rules);
    rulesColumn->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);
    QWidget* previous = nullptr;
    for (EventConfiguration* rule : integration->eventConfigurationList()) {
        auto* view = new EventConfigurationView(rule, colourScheme, rules);
        rulesColumn->addWidget(view);
        auto* feedback = new RuleFeedbackView(view, rules);
        rulesColumn->addWidget(feedback);
        m_ruleViews.append(view);
        // Reading order: each rule's pattern, its template and its reset button, rule after rule.
        QList<QWidget*> order = view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("Field$")));
        order.append(static_cast<QWidget*>(feedback->resetButton()));
        for (QWidget* field : std::as_const(order)) {
            if (previous)
                setTabOrder(previous, field);
            previous = field;
        }
    }
    rulesColumn->addStretch();
    scrollArea->setWidget(rules);
    column->addWidget(scrollArea, 1);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->addStretch();
    m_dumpButton->setObjectName(QStringLiteral("dumpButton"));
    m_dumpButton->setLabel(tr("Remove %1").arg(integration->name()));
    bottomRow->addWidget(m_dumpButton);
    column->addLayout(bottomRow);
    if (previous)
        setTabOrder(previous, m_dumpButton);

    connect(m_dumpButton, &QAbstractButton::clicked, this, &IntegrationConfigurationView::dump);
    connect(m_colourScheme, &ColourScheme::changed, this, &IntegrationConfigurationView::updateColours);
    updateColours();
}

void IntegrationConfigurationView::dump()
{
    const QPointer<Integration> integration = m_integration;
    // Forgotten at once, in the keyring too, whatever happens next (a quit, a crash); undo writes them back.
    const TokenSet tokens = integration->client()->forgetTokens();
    integration->setInstalled(false);
    auto undo = [integration, tokens] {
        // Connected again meanwhile: that sign-in stands.
        if (integration && !integration->isInstalled())
            integration->client()->reinstateTokens(tokens);
    };
    Q_EMIT undoOffered({tr("%1 removed").arg(integration->name()), undo});
    Q_EMIT dismissed();
}

void IntegrationConfigurationView::updateColours()
{
    QPalette colours;
    colours.setColor(QPalette::Window, m_colourScheme->bodyBackground().toQColor());
    setPalette(colours);
}

} // namespace ledgerly
