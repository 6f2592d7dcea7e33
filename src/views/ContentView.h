#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;

namespace ledgerly {

class AlertContext;
class AlertSheet;
class ClickGuard;
class ColourScheme;
class ConfigurationView;
class GitSource;
class IconButton;
class IntegrationListView;
class IntegrationStore;
class NoticeBar;
class StatusView;
class SyncSetup;
class TabButton;
class TaskStore;
struct Undoable;

// The root view of the popover: the header with the title, the settings/back button and the "Status" and
// "Integrations" tabs; below it the selected tab, and over that, when asked, the rules of one integration (or
// the Git source's folders, authors and rules, when it is given) or the settings screen. The alert sheet covers the
// whole. Its state (tab, settings, bin, integration shown) lives as long as the view, so it survives closing and
// reopening the popover. A notice bar at the foot says what a button just did, with Undo for what can be taken
// back.
class ContentView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool configure READ configure WRITE setConfigure NOTIFY configureChanged)
    Q_PROPERTY(bool showBin READ showBin WRITE setShowBin NOTIFY showBinChanged)
public:
    static constexpr auto StatusTab = "status";
    static constexpr auto IntegrationsTab = "integrations";
    // The popover's content size.
    static constexpr int preferredWidth = 600;
    static constexpr int preferredHeight = 500;

    ContentView(IntegrationStore* integrationStore, TaskStore* taskStore, ColourScheme* colourScheme,
                AlertContext* alertContext, GitSource* gitSource = nullptr, QWidget* parent = nullptr);

    // "status" or "integrations"; any other value shows no tab content.
    QString tab() const { return m_tab; }
    void setTab(const QString& tab);
    // The settings screen is shown.
    bool configure() const { return m_configure; }
    void setConfigure(bool configure);
    // The day view shows the bin.
    bool showBin() const { return m_showBin; }
    void setShowBin(bool showBin);
    // Shows the sync's rows in the settings.
    void setSyncSetup(SyncSetup* setup);
    // The integration whose rules are shown, if any.
    std::optional<QString> integrationName() const { return m_integrationName; }
    void setIntegrationName(const std::optional<QString>& name);

    // True when the settings, the bin or an integration's rules are shown.
    bool hasOverlay() const { return m_configure || m_showBin || m_integrationName.has_value(); }
    // The header button's action: opens the settings from the plain state, otherwise goes back.
    void settingsOrBack();
    // Closes the settings, the bin and the rules alike.
    void goBack();

    QSize sizeHint() const override { return {preferredWidth, preferredHeight}; }

Q_SIGNALS:
    // Fire after the named state changed.
    void tabChanged(const QString& tab);
    void configureChanged(bool configure);
    void showBinChanged(bool showBin);
    void integrationNameChanged(const std::optional<QString>& name);
    // Fires when the settings screen's exit button is pressed: the application should go through its quit.
    void quitRequested();

protected:
    // Escape goes back from the settings, the bin or the rules; with none shown it is left to the panel.
    void keyPressEvent(QKeyEvent* event) override;
    // Each opening of the panel puts the focus in the day's list.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeBody(IntegrationStore* integrationStore, AlertContext* alertContext, GitSource* gitSource);
    StatusView* makeStatusView(QWidget* parent);
    // Shows action on the notice bar; what was under the pointer has changed, so a quick second click is dropped.
    void offerUndo(const Undoable& action);
    void sync();
    // Moves the keyboard focus to the header's button when leaving, about to hide, holds it.
    void keepFocusOutOf(QWidget* leaving);
    void updateColours();

    TaskStore* m_taskStore;
    ColourScheme* m_colourScheme;
    QString m_tab = QString::fromLatin1(StatusTab);
    bool m_configure = false;
    bool m_showBin = false;
    std::optional<QString> m_integrationName;

    QWidget* m_header = nullptr;
    IconButton* m_settingsButton = nullptr;
    QWidget* m_tabRow = nullptr;
    TabButton* m_statusTabButton = nullptr;
    TabButton* m_integrationsTabButton = nullptr;
    QWidget* m_body = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    StatusView* m_statusView = nullptr;
    IntegrationListView* m_integrationListView = nullptr;
    // The configuration screen of each source by its name.
    QHash<QString, QWidget*> m_integrationViews;
    ConfigurationView* m_configurationView = nullptr;
    NoticeBar* m_noticeBar = nullptr;
    ClickGuard* m_clickGuard = nullptr;
    AlertSheet* m_alertSheet = nullptr;
};

} // namespace ledgerly
