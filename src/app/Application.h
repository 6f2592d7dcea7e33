#pragma once

#include "app/QuitQuestion.h"
#include "core/Result.h"
#include "journal/DayKey.h"
#include "platform/Services.h"

#include <QObject>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace ledgerly {

class AlertContext;
class Clock;
class DesktopBrowser;
class ColourScheme;
class GitConfiguration;
class GitSource;
class IntegrationStore;
class PullSources;
class GlobalEventMonitor;
class LocalEventMonitor;
class EntryContext;
class Popover;
class ShownDayPolicy;
class SyncService;
class SyncSetup;
class TrayIcon;
class URLRouter;
class EntryStore;
class TaskStore;
class TokenStore;
class TerminationSignals;

// The composition root: builds the services, opens the entry store, creates every long-lived object in a fixed
// order, keeps them for the life of the process, saves, and asks its QuitQuestion whether Ledgerly may quit. On
// destruction it cancels the pulls and waits for them before anything they use goes (see ARCHITECTURE.md, Start and
// end).
class Application final : public QObject
{
    Q_OBJECT
public:
    using TerminateReply = QuitQuestion::Reply;

    // storePath overrides the default location of the entry store (tests, benchmarks); clock replaces the
    // system clock (tests). The clock is not owned. openBrowser stands in for the desktop's browser (tests).
    explicit Application(QString storePath = {}, const Clock* clock = nullptr, TokenStore* tokenStore = nullptr,
                         QObject* parent = nullptr, BrowserOpener openBrowser = {});
    ~Application() override;

    // A start by the desktop at login: Ledgerly never opens its panel by itself then. Before setUpApplication.
    void setLoginStart(bool login) { m_loginStart = login; }

    // Creates everything. A store that cannot be opened ends here with "Unresolved error ..." on standard
    // error (and in a message box when there is a display); the caller then exits with a failure status.
    Result<void> setUpApplication();

    // Saves pending changes; a failure is shown to the user.
    void saveAction();
    // Saves; on failure asks whether to quit anyway (QuitQuestion).
    TerminateReply askToQuit();
    // The quit flow of the exit button, SIGTERM and SIGINT: quits the event loop when allowed.
    void requestQuit();

    // Opens the popover, or closes it (which saves). The tray icon's click.
    void togglePopover();
    // A second launch: opens the popover, or raises the window where there is no tray.
    void activate();
    // Closes the popover after a click elsewhere; a running sign-in goes on.
    void closePopoverIfIdle();
    // A URL handed to Ledgerly (a second launch with a URL), routed by URLRouter.
    void handleURLEvent(const QString& url);

    Popover* popover() const { return m_popover.get(); }
    QSystemTrayIcon* trayIcon() const;
    EntryStore* entryStore() const { return m_entryStore.get(); }
    EntryContext* entryContext() const;
    AlertContext* alertContext() const { return m_alertContext.get(); }
    IntegrationStore* integrationStore() const { return m_integrationStore.get(); }
    GitSource* gitSource() const { return m_gitSource.get(); }
    // What the task store's pulls ask: the installed integrations and, with a folder, the Git source.
    PullSources* pullSources() const { return m_pullSources.get(); }
    TaskStore* taskStore() const { return m_taskStore.get(); }
    ColourScheme* colourScheme() const { return m_colourScheme.get(); }
    // Today as the popover last saw it opening (see ShownDayPolicy).
    DayKey today() const;
    const Services& services() const { return m_services; }

private:
    // The tray icon and its menu, shown at once where there is a tray: first thing, so that the icon's way into
    // the tray runs while the rest is set up.
    void setUpTrayIcon();
    // Without a tray, the popover as an ordinary window until one appears.
    void setUpWindowWithoutTray();
    // The sync's service and set-up, started when this machine syncs.
    void setUpSync();
    // Builds the interface inside the popover unless it has one.
    void buildPanel();
    void useTray();
    void openPopover();

    QString m_storePath;
    // Declared in the order of creation, so that what points into the store goes before the store.
    std::unique_ptr<DesktopBrowser> m_browser;
    Services m_services;
    QuitQuestion m_quitQuestion;
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<EntryStore> m_entryStore;
    std::unique_ptr<AlertContext> m_alertContext;
    std::unique_ptr<IntegrationStore> m_integrationStore;
    std::unique_ptr<GitConfiguration> m_gitConfiguration;
    std::unique_ptr<GitSource> m_gitSource;
    std::unique_ptr<PullSources> m_pullSources;
    std::unique_ptr<TaskStore> m_taskStore;
    std::unique_ptr<ShownDayPolicy> m_shownDay;
    std::unique_ptr<SyncService> m_syncService;
    std::unique_ptr<SyncSetup> m_syncSetup;
    std::unique_ptr<ColourScheme> m_colourScheme;
    std::unique_ptr<URLRouter> m_urlRouter;
    std::unique_ptr<Popover> m_popover;
    bool m_trayAtStart = true;
    LocalEventMonitor* m_localEventMonitor = nullptr;
    GlobalEventMonitor* m_globalEventMonitor = nullptr;
    TerminationSignals* m_terminationSignals = nullptr;
    bool m_loginStart = false;
};

} // namespace ledgerly
