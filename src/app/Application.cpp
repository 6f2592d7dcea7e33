#include "app/Application.h"

#include "app/AppLog.h"
#include "app/FirstRunAutostart.h"
#include "app/GlobalEventMonitor.h"
#include "app/LocalEventMonitor.h"
#include "app/Popover.h"
#include "app/ShownDayPolicy.h"
#include "app/TrayIcon.h"
#include "app/URLRouter.h"
#include "core/Clock.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"
#include "integrations/PullSources.h"
#include "journal/AlertContext.h"
#include "journal/AutoSaver.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "platform/DesktopBrowser.h"
#include "platform/Settings.h"
#include "platform/TerminationSignals.h"
#include "platform/oauth2/TokenKeychain.h"
#include "sync/SyncService.h"
#include "sync/SyncSetup.h"
#include "views/ContentView.h"
#include "views/theme/ColourScheme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QSessionManager>
#include <QTextStream>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcApp, "ledgerly.app")

namespace ledgerly {

namespace {

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

Application::Application(QString storePath, const Clock* clock, TokenStore* tokenStore, QObject* parent,
                         BrowserOpener openBrowser)
    : QObject(parent)
    , m_storePath(std::move(storePath))
    , m_browser(std::make_unique<DesktopBrowser>())
    // Sign-ins happen in the user's own browser, as native applications should sign in: through the desktop's
    // opener where there is one, which tells when no browser is set up.
    // Sign-ins happen in the user's own browser, as native applications should sign in: through the desktop's
    // opener where there is one, which tells when no browser is set up.
    , m_services(openBrowser ? std::move(openBrowser)
                             : [browser = m_browser.get()](const QUrl& link, const std::function<void()>& failedLater) {
                                   return browser->isAvailable() ? browser->open(link, failedLater)
                                                                 : QDesktopServices::openUrl(link);
                               },
                 clock, tokenStore)
    , m_quitQuestion([this] { return entryContext(); })
{}

Application::~Application()
{
    // Pulls first: nothing they bring may reach a list any more, and each integration waits for its steps
    // on other threads to leave before the rules and clients they use go.
    if (m_taskStore)
        m_taskStore->cancelPulls();
    if (m_integrationStore)
        m_integrationStore->cancelPulls();
    // Then the interface, the task store and the integrations (whose clients abort their replies), in the
    // reverse order of creation.
    m_popover.reset();
    m_trayIcon.reset();
    m_colourScheme.reset();
    m_urlRouter.reset();
    // A file being applied is finished first (each is one transaction); what is not yet exported waits in the
    // store for the next start.
    m_syncSetup.reset();
    m_syncService.reset();
    m_shownDay.reset();
    m_taskStore.reset();
    m_pullSources.reset();
    // Its pull threads are stopped and joined here; a pull that was cancelled above no longer reaches a list.
    m_gitSource.reset();
    m_gitConfiguration.reset();
    m_integrationStore.reset();
    // The cancelled answers finish on the thread pool; none may run once the store and the alert are gone.
    QThreadPool::globalInstance()->waitForDone();
    m_alertContext.reset();
    m_entryStore.reset();
}

EntryContext* Application::entryContext() const
{
    return m_entryStore ? m_entryStore->context() : nullptr;
}

QSystemTrayIcon* Application::trayIcon() const
{
    return m_trayIcon ? m_trayIcon->systemTrayIcon() : nullptr;
}

DayKey Application::today() const
{
    return m_shownDay ? m_shownDay->today() : DayKey();
}

Result<void> Application::setUpApplication()
{
    Settings::makePrivateFolder();
    setUpTrayIcon();
    FirstRunAutostart(QCoreApplication::applicationFilePath()).apply();
    m_entryStore = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), m_storePath);
    if (Result<void> loaded = m_entryStore->load(); loaded.isFailure()) {
        const QString message = QStringLiteral("Unresolved error ") + loaded.error().message();
        QTextStream(stderr) << message << '\n';
        if (hasDisplay())
            QMessageBox::critical(nullptr, tr("Ledgerly"), message);
        return loaded;
    }

    m_alertContext = std::make_unique<AlertContext>();
    // Without a keyring, sign-ins last for this run only; the user hears of it once.
    connect(&m_services.tokenKeychain(), &TokenKeychain::noticeAvailable, m_alertContext.get(), [this] {
        if (const std::optional<QString> notice = m_services.tokenKeychain().takeNotice())
            m_alertContext->setMessage(*notice);
    });
    m_integrationStore = std::make_unique<IntegrationStore>(ClientConfig::load(), m_services.oauth2());
    m_gitConfiguration = std::make_unique<GitConfiguration>();
    m_gitSource = std::make_unique<GitSource>(m_gitConfiguration.get());
    m_pullSources = std::make_unique<PullSources>(m_integrationStore.get(), m_gitSource.get());
    const DayKey today = DayKey::today(m_services.clock());
    m_taskStore = std::make_unique<TaskStore>(entryContext(), m_pullSources.get(), m_services.clock(), today);
    m_shownDay = std::make_unique<ShownDayPolicy>(*m_taskStore, m_services.clock(), today);
    // Every change reaches the file a second after the typing stops: a crash loses no more than that.
    auto* autoSaver = new AutoSaver(entryContext(), m_services.clock(), entryContext());
    connect(autoSaver, &AutoSaver::saveFailed, this,
            [](const QString& message) { QTextStream(stdout) << "Failed to save context " << message << '\n'; });
    // A keyring that answers after the launch pull: the sign-ins it brings back pull the shown day then.
    connect(m_integrationStore.get(), &IntegrationStore::signInsRestored, m_taskStore.get(),
            [this] { m_taskStore->pull(false); });
    connect(m_taskStore.get(), &TaskStore::pullFailed, m_alertContext.get(), &AlertContext::setMessage);
    setUpSync();
    m_colourScheme = std::make_unique<ColourScheme>();
    m_urlRouter = std::make_unique<URLRouter>(*m_integrationStore, *m_alertContext, [this] { openPopover(); });

    // The popover the icon opens, and the monitors that close it. The interface inside is built
    // when the popover first opens: the icon shows sooner, and a run that never opens it never pays for it.
    m_popover = std::make_unique<Popover>();
    m_popover->followScheme(*m_colourScheme);
    connect(m_popover.get(), &Popover::closeRequested, this, &Application::togglePopover);
    // Escape first ends the sign-ins that wait for the browser, and closes the popover when none does.
    connect(m_popover.get(), &Popover::escapePressed, this, [this] {
        if (!m_integrationStore->cancelSignIns())
            togglePopover();
    });
    m_localEventMonitor = new LocalEventMonitor(
        Qt::LeftButton | Qt::RightButton, [this](QMouseEvent* event) { return m_popover->endEditing(event); }, this);
    m_globalEventMonitor = new GlobalEventMonitor([this] { closePopoverIfIdle(); }, this);
    setUpWindowWithoutTray();

    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this, &Application::requestQuit);
    // Logging out asks the application to save before the session ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveAction(); });

    qCDebug(lcApp) << "Launched, showing" << today.date();
    return {};
}

void Application::setUpTrayIcon()
{
    m_trayIcon = std::make_unique<TrayIcon>(m_services.clock());
    connect(m_trayIcon.get(), &TrayIcon::toggleRequested, this, &Application::togglePopover);
    connect(m_trayIcon.get(), &TrayIcon::openRequested, this, &Application::openPopover);
    connect(m_trayIcon.get(), &TrayIcon::quitRequested, this, &Application::requestQuit);
    connect(m_trayIcon.get(), &TrayIcon::trayAppeared, this, &Application::useTray);
    m_trayAtStart = m_trayIcon->showIfATrayIs(hasDisplay());
}

void Application::setUpWindowWithoutTray()
{
    // Without a tray (GNOME without extensions) the panel is an ordinary window until a tray appears.
    if (m_trayAtStart)
        return;
    qCInfo(lcApp) << "No system tray: the panel opens as a window";
    m_popover->setMode(Popover::Mode::Window);
    m_trayIcon->showWhenATrayAppears();
    // Otherwise a first start would leave nothing on the screen to reach Ledgerly by.
    if (!m_loginStart)
        togglePopover();
}

void Application::useTray()
{
    qCInfo(lcApp) << "A system tray appeared: the panel opens from its icon";
    if (m_popover->isVisible())
        togglePopover();
    m_popover->setMode(Popover::Mode::Popover);
}

void Application::openPopover()
{
    if (!m_popover->isVisible())
        togglePopover();
}

void Application::activate()
{
    if (m_popover->isVisible() && m_popover->mode() == Popover::Mode::Window)
        m_popover->showAsWindow();
    openPopover();
}

void Application::togglePopover()
{
    if (!m_popover)
        return;
    if (m_popover->isVisible()) {
        // A sign-in goes on while the panel is closed: the user is in the browser. Escape or its row's Cancel
        // ends it.
        m_alertContext->clear();
        m_popover->hide();
        m_shownDay->popoverClosed();
        m_globalEventMonitor->stop();
        m_localEventMonitor->stop();
        if (EntryContext* context = entryContext(); context->hasChanges()) {
            if (Result<void> saved = context->save(); saved.isFailure()) {
                // The changes stay in memory and the next save tries again; the user must know meanwhile.
                QTextStream(stdout) << "Failed to save context " << saved.error().message() << '\n';
                qCWarning(lcApp).noquote() << "Could not save the entries:" << saved.error().message();
                m_alertContext->setMessage(tr("Your changes could not be saved: %1\nLedgerly keeps them and tries "
                                              "again when the panel closes or Ledgerly quits.")
                                               .arg(saved.error().message()));
            }
        }
        return;
    }
    buildPanel();
    m_shownDay->popoverOpening();
    m_localEventMonitor->start();
    if (m_popover->mode() == Popover::Mode::Window) {
        // An ordinary window stays open when the user turns to another one.
        m_popover->showAsWindow();
        return;
    }
    m_popover->showRelativeTo(m_trayIcon ? m_trayIcon->geometry() : QRect());
    m_globalEventMonitor->start();
}

void Application::setUpSync()
{
    m_syncService = std::make_unique<SyncService>(m_entryStore->storePath());
    m_syncSetup = std::make_unique<SyncSetup>(*m_syncService, m_services.oauth2().clientSecrets);
    // Merged only while nothing waits to be saved, so every change made here goes out before another lands on
    // it; each save asks again.
    EntryContext* context = entryContext();
    m_syncService->setReadyCheck([context] { return !context->hasChanges(); });
    connect(context, &EntryContext::saved, m_syncService.get(), &SyncService::syncSoon);
    connect(m_syncService.get(), &SyncService::landed, m_taskStore.get(), &TaskStore::rereadDays);
    m_syncSetup->restore();
}

void Application::buildPanel()
{
    if (m_popover->content())
        return;
    auto* content = new ContentView(m_integrationStore.get(), m_taskStore.get(), m_colourScheme.get(),
                                    m_alertContext.get(), m_gitSource.get());
    content->setSyncSetup(m_syncSetup.get());
    // The settings screen's exit button quits like every other way out: saving first.
    connect(content, &ContentView::quitRequested, this, &Application::requestQuit);
    m_popover->setContent(content);
}

void Application::closePopoverIfIdle()
{
    if (!m_popover || !m_popover->isVisible())
        return;
    m_trayIcon->popoverLostFocus();
    togglePopover();
}

void Application::handleURLEvent(const QString& url)
{
    m_urlRouter->route(url);
}

void Application::saveAction()
{
    EntryContext* context = entryContext();
    if (!context || !context->hasChanges())
        return;
    if (Result<void> saved = context->save(); saved.isFailure()) {
        QTextStream(stdout) << "Failed to save context " << saved.error().message() << '\n';
        if (hasDisplay())
            QMessageBox::warning(nullptr, tr("Ledgerly"), saved.error().message());
    }
}

Application::TerminateReply Application::askToQuit()
{
    return m_quitQuestion.ask();
}

void Application::requestQuit()
{
    m_quitQuestion.requestQuit();
}

} // namespace ledgerly
