#include "views/ContentView.h"

#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"
#include "integrations/SlackIntegration.h"
#include "journal/TaskStore.h"
#include "views/Accessibility.h"
#include "views/AlertSheet.h"
#include "views/ClickGuard.h"
#include "views/ConfigurationView.h"
#include "views/GitConfigurationView.h"
#include "views/IconButton.h"
#include "views/Images.h"
#include "views/IntegrationConfigurationView.h"
#include "views/IntegrationListView.h"
#include "views/NoticeBar.h"
#include "views/SendDayView.h"
#include "views/StatusFooter.h"
#include "views/StatusView.h"
#include "views/TabButton.h"
#include "views/VisibilityStyle.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>

namespace ledgerly {

namespace {

constexpr int titleIconSize = 48;
constexpr int titlePixelSize = 32;

} // namespace

ContentView::ContentView(IntegrationStore* integrationStore, TaskStore* taskStore, ColourScheme* colourScheme,
                         AlertContext* alertContext, GitSource* gitSource, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_colourScheme(colourScheme)
{
    Q_ASSERT(integrationStore && taskStore && colourScheme && alertContext);
    setObjectName(QStringLiteral("contentView"));
    setAutoFillBackground(true);
    m_clickGuard = new ClickGuard(this, taskStore->clock());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeBody(integrationStore, alertContext, gitSource), 1);

    // Reading order: the header's button, the tabs, then what the body shows.
    setTabOrder(m_settingsButton, m_statusTabButton);
    setTabOrder(m_statusTabButton, m_integrationsTabButton);

    // Last, so that it lies over everything else.
    m_alertSheet = new AlertSheet(alertContext, this);

    connect(m_colourScheme, &ColourScheme::changed, this, &ContentView::updateColours);
    updateColours();
    sync();
}

QWidget* ContentView::makeHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("header"));
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);

    // Title row: the cupcake and the title sitting on one baseline, the settings/back button at the right.
    auto* titleRow = new QHBoxLayout;
    const int padding = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    titleRow->setContentsMargins(padding, padding, padding, padding);
    auto* cupcake = new QLabel(m_header);
    cupcake->setObjectName(QStringLiteral("titleIcon"));
    cupcake->setFixedSize(titleIconSize, titleIconSize);
    cupcake->setPixmap(
        Images::pixmap(QStringLiteral("Cupcake Colour"), QSize(titleIconSize, titleIconSize), devicePixelRatioF()));
    auto* title = new QLabel(tr("Ledgerly!"), m_header);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(cupcake, 0, Qt::AlignBottom);
    titleRow->addWidget(title, 0, Qt::AlignBottom);
    titleRow->addStretch();
    titleRow->addSpacing(Constants::largePadding);
    m_settingsButton = new IconButton(QStringLiteral("Gears Colour"),
                                      QSize(Constants::largeIconWidth, Constants::largeIconHeight), 5, m_header);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] {
        settingsOrBack();
        // The button shows the other image now (Back and the gears swap in place): a quick second click would
        // undo what the first did.
        m_clickGuard->arm();
    });
    titleRow->addWidget(m_settingsButton, 0, Qt::AlignCenter);
    header->addLayout(titleRow);

    // Tab row, hidden but keeping its place while an overlay is shown.
    m_tabRow = new QWidget(m_header);
    m_tabRow->setObjectName(QStringLiteral("tabRow"));
    Accessibility::setRole(m_tabRow, QAccessible::PageTabList);
    m_tabRow->setAccessibleName(tr("Pages"));
    auto* tabs = new QHBoxLayout(m_tabRow);
    tabs->setContentsMargins(padding, 0, 0, 0);
    m_statusTabButton = new TabButton(tr("Status"), m_tabRow);
    m_statusTabButton->setObjectName(QStringLiteral("statusTabButton"));
    m_integrationsTabButton = new TabButton(tr("Integrations"), m_tabRow);
    m_integrationsTabButton->setObjectName(QStringLiteral("integrationsTabButton"));
    connect(m_statusTabButton, &QAbstractButton::clicked, this, [this] { setTab(QString::fromLatin1(StatusTab)); });
    connect(m_integrationsTabButton, &QAbstractButton::clicked, this,
            [this] { setTab(QString::fromLatin1(IntegrationsTab)); });
    tabs->addWidget(m_statusTabButton);
    tabs->addWidget(m_integrationsTabButton);
    tabs->addStretch();
    header->addWidget(m_tabRow);
    return m_header;
}

QWidget* ContentView::makeBody(IntegrationStore* integrationStore, AlertContext* alertContext, GitSource* gitSource)
{
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setAutoFillBackground(true);
    // One cell for everything: the overlays lie over the tab content.
    auto* layers = new QGridLayout(m_body);
    layers->setContentsMargins(0, 0, 0, 0);

    const int padding = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    m_tabStack = new QStackedWidget(m_body);
    m_tabStack->setObjectName(QStringLiteral("tabContent"));
    m_tabStack->setContentsMargins(padding, padding, padding, padding);
    m_statusView = makeStatusView(m_tabStack);
    m_integrationListView = new IntegrationListView(integrationStore, alertContext, gitSource, m_tabStack);
    connect(m_integrationListView, &IntegrationListView::configureRequested, this,
            [this](const QString& name) { setIntegrationName(name); });
    m_tabStack->addWidget(m_statusView);
    m_tabStack->addWidget(m_integrationListView);
    layers->addWidget(m_tabStack, 0, 0);

    for (Integration* integration : integrationStore->all()) {
        auto* view = new IntegrationConfigurationView(integration, m_colourScheme, m_body);
        connect(view, &IntegrationConfigurationView::dismissed, this, [this] { setIntegrationName(std::nullopt); });
        connect(view, &IntegrationConfigurationView::undoOffered, this, &ContentView::offerUndo);
        layers->addWidget(view, 0, 0);
        m_integrationViews.insert(integration->name(), view);
    }
    if (gitSource) {
        auto* view = new GitConfigurationView(gitSource, m_colourScheme, m_body);
        layers->addWidget(view, 0, 0);
        m_integrationViews.insert(gitSource->sourceName(), view);
    }

    m_configurationView = new ConfigurationView(m_colourScheme, m_body);
    connect(m_configurationView, &ConfigurationView::quitRequested, this, &ContentView::quitRequested);
    layers->addWidget(m_configurationView, 0, 0);

    // "Send day" posts to Slack, once it is connected.
    SendDayView* sendView = nullptr;
    if (auto* slack = qobject_cast<SlackIntegration*>(integrationStore->integration(QStringLiteral("Slack")))) {
        sendView = new SendDayView(slack, m_taskStore, m_body);
        layers->addWidget(sendView, 0, 0);
        StatusFooter* footer = m_statusView->footer();
        footer->setCanSend(slack->isInstalled());
        connect(slack, &Integration::isInstalledChanged, footer, &StatusFooter::setCanSend);
        connect(footer, &StatusFooter::sendRequested, sendView, &SendDayView::open);
        connect(sendView, &SendDayView::dismissed, m_statusView, &StatusView::focusList);
    }

    // Over everything in the body.
    m_noticeBar = new NoticeBar(m_taskStore->clock(), m_body);
    if (sendView)
        connect(sendView, &SendDayView::sent, m_noticeBar, &NoticeBar::showNote);
    connect(m_statusView, &StatusView::undoOffered, this, &ContentView::offerUndo);
    connect(m_statusView, &StatusView::noted, m_noticeBar, &NoticeBar::showNote);
    connect(m_statusView, &StatusView::entryAdded, m_clickGuard, &ClickGuard::arm);
    // A sign-in restored from a slow keyring may install a service while the day is in sight.
    connect(integrationStore, &IntegrationStore::changed, m_statusView, &StatusView::updatePulling);
    return m_body;
}

void ContentView::offerUndo(const Undoable& action)
{
    m_clickGuard->arm();
    m_noticeBar->offer(action);
}

StatusView* ContentView::makeStatusView(QWidget* parent)
{
    auto* status = new StatusView(m_taskStore, m_colourScheme, parent);
    // The bin flag is the root view's, bound both ways: the day view opens the bin, the back button closes it.
    status->setShowBin(m_showBin);
    connect(status, &StatusView::showBinChanged, this, &ContentView::setShowBin);
    connect(this, &ContentView::showBinChanged, status, &StatusView::setShowBin);
    return status;
}

void ContentView::setTab(const QString& tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    sync();
    Q_EMIT tabChanged(m_tab);
}

void ContentView::setConfigure(bool configure)
{
    if (m_configure == configure)
        return;
    m_configure = configure;
    sync();
    Q_EMIT configureChanged(m_configure);
}

void ContentView::setSyncSetup(SyncSetup* setup)
{
    m_configurationView->showSync(setup);
}

void ContentView::setShowBin(bool showBin)
{
    if (m_showBin == showBin)
        return;
    m_showBin = showBin;
    sync();
    Q_EMIT showBinChanged(m_showBin);
}

void ContentView::setIntegrationName(const std::optional<QString>& name)
{
    if (m_integrationName == name)
        return;
    m_integrationName = name;
    sync();
    Q_EMIT integrationNameChanged(m_integrationName);
}

void ContentView::settingsOrBack()
{
    if (!hasOverlay())
        setConfigure(true);
    else
        goBack();
}

void ContentView::goBack()
{
    setConfigure(false);
    setIntegrationName(std::nullopt);
    setShowBin(false);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The panel opens ready for typing: the focus in the day's list, not on the first button of the header.
    if (m_tab == QLatin1String(StatusTab) && !hasOverlay())
        m_statusView->focusList();
}

void ContentView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && hasOverlay()) {
        goBack();
        // The keyboard user lands on the button that goes back and forth, ring shown.
        m_settingsButton->setFocus(Qt::ShortcutFocusReason);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::sync()
{
    const bool overlay = hasOverlay();
    m_settingsButton->setImageName(overlay ? QStringLiteral("Turn Back Colour") : QStringLiteral("Gears Colour"));
    m_settingsButton->setLabel(overlay ? tr("Back") : tr("Settings"));

    VisibilityStyle::apply(m_tabRow, m_configure || m_integrationName.has_value());
    m_statusTabButton->setSelected(m_tab == QLatin1String(StatusTab));
    m_integrationsTabButton->setSelected(m_tab == QLatin1String(IntegrationsTab));

    // The tab content stays alive under an overlay (a sign-in finishing meanwhile still finds its row), but out
    // of sight and out of the keyboard's reach.
    const bool covered = m_configure || m_integrationName.has_value();
    QWidget* current = m_tab == QLatin1String(StatusTab)         ? m_statusView
                       : m_tab == QLatin1String(IntegrationsTab) ? m_integrationListView
                                                                 : m_tabStack->currentWidget();
    if (current != m_tabStack->currentWidget())
        keepFocusOutOf(m_tabStack->currentWidget());
    m_tabStack->setCurrentWidget(current);
    const bool knownTab = m_tab == QLatin1String(StatusTab) || m_tab == QLatin1String(IntegrationsTab);
    if (!knownTab || covered)
        keepFocusOutOf(m_tabStack);
    m_tabStack->setVisible(knownTab && !covered);

    for (auto it = m_integrationViews.cbegin(); it != m_integrationViews.cend(); ++it) {
        const bool shown = !m_configure && m_integrationName == it.key();
        if (!shown)
            keepFocusOutOf(it.value());
        it.value()->setVisible(shown);
    }
    if (!m_configure)
        keepFocusOutOf(m_configurationView);
    m_configurationView->setVisible(m_configure);
}

void ContentView::keepFocusOutOf(QWidget* leaving)
{
    // A control that hides with the focus hands it on to the next one in the chain, which may be the notice bar's
    // Undo (holding the bar open) or nothing in sight: the header's button, which stays, takes it instead.
    if (leaving && leaving->isAncestorOf(QApplication::focusWidget()))
        m_settingsButton->setFocus(Qt::OtherFocusReason);
}

void ContentView::updateColours()
{
    QPalette whole;
    whole.setColor(QPalette::Window, m_colourScheme->headerBackground().toQColor());
    whole.setColor(QPalette::WindowText, m_colourScheme->headerText().toQColor());
    // Keyboard focus rings in the header's text colour, as in the day view, rather than the desktop's accent.
    whole.setColor(QPalette::Highlight, m_colourScheme->headerText().toQColor());
    setPalette(whole);
    // The header's colours the other way round: dark on the default scheme, apart from the light entry fields.
    m_noticeBar->setColours(m_colourScheme->headerText().toQColor(), m_colourScheme->headerBackground().toQColor());

    QPalette body;
    body.setColor(QPalette::Window, m_colourScheme->bodyBackground().toQColor());
    body.setColor(QPalette::WindowText, m_colourScheme->bodyText().toQColor());
    body.setColor(QPalette::Text, m_colourScheme->bodyText().toQColor());
    m_body->setPalette(body);
}

} // namespace ledgerly
