#include "app/Application.h"

#include "app/GlobalEventMonitor.h"
#include "app/LocalEventMonitor.h"
#include "app/Popover.h"
#include "app/TrayIconStyle.h"
#include "app/TrayWatcher.h"
#include "core/Clock.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"
#include "integrations/PullSources.h"
#include "journal/AlertContext.h"
#include "journal/AutoSaver.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Autostart.h"
#include "platform/ClientConfig.h"
#include "platform/DesktopBrowser.h"
#include "platform/IncomingURL.h"
#include "platform/Settings.h"
#include "platform/TerminationSignals.h"
#include "platform/oauth2/OAuth2Client.h"
#include "platform/oauth2/OAuth2Error.h"
#include "platform/oauth2/TokenKeychain.h"
#include "views/ContentView.h"
#include "views/theme/ColourScheme.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcApp, "ledgerly.app")

namespace ledgerly {

namespace {

// How long after the popover closed by losing the focus a click on the tray icon counts as the same click.
constexpr qint64 ClickGuardMs = 500;
// How long the popover may stay closed and still open on the day it showed.
constexpr qint64 KeepShownDaySecs = 10 * 60;

// The popover's edge: the darkest of the scheme's colours, so that the panel stands out from a light desktop.
QColor edgeColour(const ColourScheme& scheme)
{
    QColor darkest;
    for (const Colour& colour :
         {scheme.headerBackground(), scheme.headerText(), scheme.bodyBackground(), scheme.bodyText()}) {
        QColor candidate = colour.toQColor();
        candidate.setAlpha(255); // a see-through edge would blend in again
        if (!darkest.isValid() || candidate.lightnessF() < darkest.lightnessF())
            darkest = candidate;
    }
    return darkest;
}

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
    , m_services(openBrowser ? std::move(openBrowser)
                             : [browser = m_browser.get()](const QUrl& link, const std::function<void()>& failedLater) {
                                   return browser->isAvailable() ? browser->open(link, failedLater)
                                                                 : QDesktopServices::openUrl(link);
                               },
                 clock, tokenStore)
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
    m_statusMenu.reset();
    m_colourScheme.reset();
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

Result<void> Application::setUpApplication()
{
    Settings::makePrivateFolder();
    setUpStatusItem();
    // A tray utility starts with the session: on for a new install, then as the user sets it in the settings.
    if (!Settings::contains(QString::fromLatin1(Settings::Keys::StartAtLoginOffered))) {
        if (Autostart(QCoreApplication::applicationFilePath()).setEnabled(true).isSuccess())
            Settings::setBool(QString::fromLatin1(Settings::Keys::StartAtLoginOffered), true);
    }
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
    m_today = DayKey::today(m_services.clock());
    m_taskStore = std::make_unique<TaskStore>(entryContext(), m_pullSources.get(), m_services.clock(), m_today);
    // Every change reaches the file a second after the typing stops: a crash loses no more than that.
    auto* autoSaver = new AutoSaver(entryContext(), m_services.clock(), entryContext());
    connect(autoSaver, &AutoSaver::saveFailed, this,
            [](const QString& message) { QTextStream(stdout) << "Failed to save context " << message << '\n'; });
    // A keyring that answers after the launch pull: the sign-ins it brings back pull the shown day then.
    connect(m_integrationStore.get(), &IntegrationStore::signInsRestored, m_taskStore.get(),
            [this] { m_taskStore->pull(false); });
    connect(m_taskStore.get(), &TaskStore::pullFailed, m_alertContext.get(), &AlertContext::setMessage);
    m_colourScheme = std::make_unique<ColourScheme>();

    // The popover the icon opens, and the monitors that close it. The interface inside is built
    // when the popover first opens: the icon shows sooner, and a run that never opens it never pays for it.
    m_popover = std::make_unique<Popover>();
    m_popover->setEdgeColour(edgeColour(*m_colourScheme));
    connect(m_colourScheme.get(), &ColourScheme::changed, m_popover.get(),
            [this] { m_popover->setEdgeColour(edgeColour(*m_colourScheme)); });
    connect(m_popover.get(), &Popover::closeRequested, this, &Application::togglePopover);
    // Escape first ends the sign-ins that wait for the browser, and closes the popover when none does.
    connect(m_popover.get(), &Popover::escapePressed, this, [this] {
        if (!cancelSignIns())
            togglePopover();
    });
    m_localEventMonitor = new LocalEventMonitor(
        Qt::LeftButton | Qt::RightButton, [this](QMouseEvent* event) { return endEditing(event); }, this);
    m_globalEventMonitor = new GlobalEventMonitor([this] { closePopoverIfIdle(); }, this);
    setUpWindowWithoutTray();

    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this, &Application::requestQuit);
    // Logging out asks the application to save before the session ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveAction(); });

    qCDebug(lcApp) << "Launched, showing" << m_today.date();
    return {};
}

void Application::setUpStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
    new TrayIconStyle(m_statusItem);
    m_statusItem->setToolTip(tr("Ledgerly"));
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        // A click on the icon first takes the focus from an open popover, which closes it; that same click
        // must not open it again.
        if (m_closedByIconClick &&
            m_closedByDeactivationAt.msecsTo(m_services.clock().currentDateTime()) < ClickGuardMs) {
            m_closedByIconClick = false;
            return;
        }
        togglePopover();
    });
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->addAction(tr("Open Ledgerly"), this, [this] {
        if (!m_popover->isVisible())
            togglePopover();
    });
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(tr("Quit Ledgerly"), this, &Application::requestQuit);
    m_statusItem->setContextMenu(m_statusMenu.get());

    // Offscreen platforms have no tray, and nothing to show.
    m_trayAtStart = !hasDisplay() || QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayAtStart)
        m_statusItem->show();
}

void Application::setUpWindowWithoutTray()
{
    // Without a tray (GNOME without extensions) the panel is an ordinary window until a tray appears.
    if (m_trayAtStart)
        return;
    qCInfo(lcApp) << "No system tray: the panel opens as a window";
    m_popover->setMode(Popover::Mode::Window);
    m_trayWatcher = new TrayWatcher(this);
    connect(m_trayWatcher, &TrayWatcher::trayAvailable, this, &Application::useTray);
    m_trayWatcher->start();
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
    m_statusItem->show();
}

void Application::activate()
{
    if (!m_popover->isVisible())
        togglePopover();
    else if (m_popover->mode() == Popover::Mode::Window)
        m_popover->showAsWindow();
}

bool Application::cancelSignIns()
{
    bool cancelled = false;
    for (Integration* integration : m_integrationStore->all()) {
        if (integration->client()->isAuthorizing()) {
            integration->client()->abortAuthorization();
            cancelled = true;
        }
    }
    return cancelled;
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
        m_closedAt = m_services.clock().currentDateTime();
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
    returnToTodayAfterAbsence();
    rollOverDay();
    m_localEventMonitor->start();
    if (m_popover->mode() == Popover::Mode::Window) {
        // An ordinary window stays open when the user turns to another one.
        m_popover->showAsWindow();
        return;
    }
    m_popover->showRelativeTo(m_statusItem ? m_statusItem->geometry() : QRect());
    m_globalEventMonitor->start();
}

void Application::buildPanel()
{
    if (m_popover->content())
        return;
    auto* content = new ContentView(m_integrationStore.get(), m_taskStore.get(), m_colourScheme.get(),
                                    m_alertContext.get(), m_gitSource.get());
    // The settings screen's exit button quits like every other way out: saving first.
    connect(content, &ContentView::quitRequested, this, &Application::requestQuit);
    m_popover->setContent(content);
}

void Application::rollOverDay()
{
    const DayKey now = DayKey::today(m_services.clock());
    if (now == m_today)
        return;
    const DayKey previous = m_today;
    m_today = now;
    if (m_taskStore->date() == previous) {
        m_taskStore->changeDate(m_today);
    } else {
        // Another day stays shown; "Today" and "Yesterday" may now name other days.
        m_taskStore->sendChangeNotice();
        m_taskStore->pull(false);
    }
}

void Application::returnToTodayAfterAbsence()
{
    const QDateTime now = m_services.clock().currentDateTime();
    if (!m_closedAt.isValid() || m_closedAt.secsTo(now) <= KeepShownDaySecs)
        return;
    const DayKey today = DayKey::today(m_services.clock());
    if (m_taskStore->date() == today)
        return;
    // Also today's roll-over: the one pull is today's, and the roll-over that follows finds nothing to do.
    m_today = today;
    m_taskStore->changeDate(today);
}

void Application::closePopoverIfIdle()
{
    if (!m_popover || !m_popover->isVisible())
        return;
    // Was it the tray icon that took the focus? Where the desktop does not say where the icon is, assume so.
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    m_closedByIconClick = icon.isEmpty() || icon.contains(QCursor::pos());
    m_closedByDeactivationAt = m_services.clock().currentDateTime();
    togglePopover();
}

bool Application::endEditing(QMouseEvent* event)
{
    // A click anywhere in the popover ends text editing; the click itself goes on as usual.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == m_popover.get()) {
        QWidget* target = m_popover->childAt(m_popover->mapFromGlobal(event->globalPosition().toPoint()));
        if (target != focused)
            focused->clearFocus();
    }
    return true;
}

void Application::handleURLEvent(const QString& text)
{
    if (text.isEmpty()) {
        qCInfo(lcApp) << "No valid URL to handle";
        return;
    }
    const IncomingURL incoming = IncomingURL::parse(text);
    if (incoming.kind() == IncomingURL::Kind::Ignored)
        return;
    if (incoming.kind() == IncomingURL::Kind::OAuthRedirect) {
        // Any web page can open a ledgerly: link. One that no sign-in waits for (none runs, it names no
        // service, or it is not this sign-in's answer) is logged and changes nothing the user sees.
        if (!m_integrationStore->integration(IntegrationStore::lastPathComponent(incoming.url()))) {
            qCInfo(lcApp) << "Ignored a sign-in link that names no service";
            return;
        }
        const Result<void> handled = m_integrationStore->handleRedirect(incoming.url());
        if (handled.isFailure()) {
            const int code = handled.error().code();
            if (code == OAuth2Error::NoAuthorization || code == OAuth2Error::NotARedirect ||
                code == OAuth2Error::StateMismatch) {
                qCInfo(lcApp).noquote() << "Ignored a sign-in link:" << handled.error().message();
                return;
            }
            m_alertContext->setMessage(tr("Authorization failed during redirect handling: ") +
                                       handled.error().message());
        }
    }
    if (!m_popover->isVisible())
        togglePopover();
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

Application::TerminateReply Application::applicationShouldTerminate()
{
    EntryContext* context = entryContext();
    if (!context || !context->hasChanges())
        return TerminateReply::Now;
    const Result<void> saved = context->save();
    if (saved.isSuccess())
        return TerminateReply::Now;
    QTextStream(stdout) << "Failed to save context " << saved.error().message() << '\n';
    return askQuitAnyway(saved.error()) ? TerminateReply::Now : TerminateReply::Cancel;
}

bool Application::askQuitAnyway(const Error& error)
{
    QMessageBox question;
    question.setObjectName(QStringLiteral("quitAnywayQuestion"));
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(tr("Ledgerly"));
    question.setText(tr("Could not save changes while quitting. Quit anyway?"));
    question.setInformativeText(tr("Quitting now will lose any changes you have made since the last successful save"));
    question.setDetailedText(error.message());
    QPushButton* quitAnyway = question.addButton(tr("Quit anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(tr("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == quitAnyway;
}

void Application::requestQuit()
{
    // A second request (another signal, the window closed again) while the question is open waits for
    // the answer to the first.
    if (m_askingToQuit)
        return;
    m_askingToQuit = true;
    const TerminateReply reply = applicationShouldTerminate();
    m_askingToQuit = false;
    if (reply == TerminateReply::Now)
        QCoreApplication::quit();
}

} // namespace ledgerly
