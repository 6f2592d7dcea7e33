#include "views/IntegrationConfigurationView.h"

#include "integrations/Integration.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/EventConfigurationView.h"
#include "views/IconButton.h"
#include "views/IntegrationChoicesView.h"
#include "views/RuleFeedbackView.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    // Where a service has a server of its own (a self-managed GitLab): the one in use, or the one chosen for
    // the next start.
    if (const std::optional<QString> server = integration->server()) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(tr("Server"), this);
        m_serverField = new QLineEdit(integration->chosenServer().value_or(*server), this);
        m_serverField->setObjectName(QStringLiteral("serverField"));
        m_serverField->setAccessibleName(tr("%1 server").arg(integration->name()));
        caption->setBuddy(m_serverField);
        row->addWidget(caption);
        row->addWidget(m_serverField, 1);
        column->addLayout(row);
        m_serverNote = new QLabel(this);
        m_serverNote->setObjectName(QStringLiteral("serverNote"));
        m_serverNote->setTextFormat(Qt::PlainText);
        m_serverNote->setWordWrap(true);
        column->addWidget(m_serverNote);
        showServerNote({});
        connect(m_serverField, &QLineEdit::editingFinished, this, &IntegrationConfigurationView::chooseServer);
    }

    // Where a service has parts to pick from (Jira's sites): which count.
    if (!integration->choicesCaption().isEmpty())
        column->addWidget(new IntegrationChoicesView(integration, this));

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

void IntegrationConfigurationView::chooseServer()
{
    const QString shown = m_integration->chosenServer().value_or(m_integration->server().value_or(QString()));
    if (m_serverField->text().trimmed() == shown)
        return;
    const Result<void> chosen = m_integration->chooseServer(m_serverField->text());
    showServerNote(chosen.isFailure() ? chosen.error().message() : QString());
    if (chosen.isSuccess())
        m_serverField->setText(m_integration->chosenServer().value_or(m_integration->server().value_or(QString())));
}

void IntegrationConfigurationView::showServerNote(const QString& problem)
{
    QString note = problem;
    if (note.isEmpty()) {
        if (const std::optional<QString> chosen = m_integration->chosenServer())
            // The sign-in belongs to the server in use: the chosen one asks for its own at the next start.
            note = tr("%1 uses %2 from the next start of Ledgerly: connect it there then.")
                       .arg(m_integration->name(), *chosen);
    }
    m_serverNote->setText(note);
    m_serverNote->setVisible(!note.isEmpty());
}

void IntegrationConfigurationView::updateColours()
{
    QPalette colours;
    colours.setColor(QPalette::Window, m_colourScheme->bodyBackground().toQColor());
    setPalette(colours);
}

} // namespace ledgerly
