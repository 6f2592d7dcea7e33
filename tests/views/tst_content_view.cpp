#include "TestEnvironment.h"
#include "TestServices.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryStore.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "platform/Settings.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/ColourPickerView.h"
#include "views/ConfigurationView.h"
#include "views/ContentView.h"
#include "views/IconButton.h"
#include "views/IntegrationConfigurationView.h"
#include "views/IntegrationListView.h"
#include "views/IntegrationView.h"
#include "views/StatusView.h"
#include "views/TabButton.h"
#include "views/theme/ColourScheme.h"

#include <QAccessible>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

using namespace ledgerly;
using ledgerly::test::isolatedHome;
using ledgerly::test::TestServices;

namespace {

ClientConfig credentials()
{
    QJsonObject values;
    for (const QString& name : {QStringLiteral("GitHub"), QStringLiteral("Google Calendar")}) {
        values.insert(name + QStringLiteral(" Client ID"), QStringLiteral("id"));
        values.insert(name + QStringLiteral(" Client Secret"), QStringLiteral("secret"));
    }
    return ClientConfig(values);
}

// The popover's content with GitHub installed (tokens in memory) and Google Calendar available.
struct Popover
{
    Popover()
        : container(QStringLiteral("Ledgerly"), QDir(isolatedHome()).filePath(QStringLiteral("entries.sqlite")))
        , loaded(container.load().isSuccess())
        , store((installGitHubTokens(services.tokens), credentials()), services.services())
        , tasks(container.context(), &store, services.clock, DayKey::today(services.clock))
        , view(&store, &tasks, &scheme, &alerts)
    {
        view.resize(ContentView::preferredWidth, ContentView::preferredHeight);
        view.show();
    }

    static int installGitHubTokens(TokenStore& store)
    {
        TokenSet tokens;
        tokens.accessToken = QStringLiteral("stored");
        store.write(QStringLiteral("GitHub"), tokens);
        return 0;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* found = view.findChild<T*>(name);
        if (!found)
            qWarning() << "no" << name;
        return found;
    }
    IconButton* settingsButton() const { return find<IconButton>(QStringLiteral("settingsButton")); }
    QWidget* tabRow() const { return find(QStringLiteral("tabRow")); }
    bool shown(const QString& name) const { return find(name)->isVisibleTo(&view); }
    IntegrationListView* list() const { return find<IntegrationListView>(QStringLiteral("integrationListView")); }
    IconButton* rowButton(const QString& name) const
    {
        return list()->row(store.integration(name))->findChild<IconButton*>(QStringLiteral("integrationButton"));
    }

    // Past the double-click interval, as a user's next deliberate click is.
    void pause() { services.clock.advanceMSecs(QApplication::doubleClickInterval() + 1); }

    // Tokens in memory only, and a clock that stands still: these tests are not about the keychain or time.
    TestServices services;
    EntryStore container;
    bool loaded;
    AlertContext alerts;
    IntegrationStore store;
    TaskStore tasks;
    ColourScheme scheme;
    ContentView view;
};

} // namespace

class ContentViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear(); }

    void launchState()
    {
        Popover p;
        QVERIFY(p.loaded);
        QVERIFY(QTest::qWaitForWindowExposed(&p.view));
        QCOMPARE(p.view.tab(), QStringLiteral("status"));
        QCOMPARE(p.settingsButton()->imageName(), QStringLiteral("Gears Colour"));
        QCOMPARE(p.settingsButton()->toolTip(), QStringLiteral("Settings"));
        auto* status = p.find<TabButton>(QStringLiteral("statusTabButton"));
        auto* integrations = p.find<TabButton>(QStringLiteral("integrationsTabButton"));
        QVERIFY(status->isSelected() && !integrations->isSelected());
        QVERIFY(p.shown(QStringLiteral("statusView")));
        QVERIFY(!p.shown(QStringLiteral("integrationListView")));
        QVERIFY(!p.shown(QStringLiteral("configurationView")));
        QVERIFY(!p.shown(QStringLiteral("integrationConfigurationView GitHub")));

        QTest::mouseClick(integrations, Qt::LeftButton);
        QCOMPARE(p.view.tab(), QStringLiteral("integrations"));
        QVERIFY(integrations->isSelected() && !status->isSelected());
        QVERIFY(p.shown(QStringLiteral("integrationListView")));
        QVERIFY(!p.shown(QStringLiteral("statusView")));
        // The tab buttons are painted in the header's text colour.
        QCOMPARE(integrations->palette().color(QPalette::WindowText), p.scheme.headerText().toQColor());

        // Keyboard order: the header's button, then the tabs.
        p.settingsButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(p.settingsButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), status);
        QTest::keyClick(status, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), integrations);

        // Arrows move along the tabs and select as they go; the ends stay put.
        QTest::keyClick(integrations, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), status);
        QCOMPARE(p.view.tab(), QStringLiteral("status"));
        QTest::keyClick(status, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), status);
        QTest::keyClick(status, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), integrations);
        QCOMPARE(p.view.tab(), QStringLiteral("integrations"));
        QVERIFY(p.shown(QStringLiteral("integrationListView")));
    }

    // Screen readers see page tabs in a page tab list; a tab's action switches the page, as its click does,
    // and leaves exactly one tab selected.
    void tabsArePageTabsWhoseActionSwitchesThePage()
    {
        Popover p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.view));
        auto* status = p.find<TabButton>(QStringLiteral("statusTabButton"));
        auto* integrations = p.find<TabButton>(QStringLiteral("integrationsTabButton"));
        QAccessibleInterface* statusTab = QAccessible::queryAccessibleInterface(status);
        QAccessibleInterface* integrationsTab = QAccessible::queryAccessibleInterface(integrations);
        QCOMPARE(statusTab->role(), QAccessible::PageTab);
        QCOMPARE(statusTab->text(QAccessible::Name), QStringLiteral("Status"));
        QCOMPARE(integrationsTab->text(QAccessible::Name), QStringLiteral("Integrations"));
        QCOMPARE(statusTab->parent()->role(), QAccessible::PageTabList);
        QVERIFY(statusTab->state().selected && !integrationsTab->state().selected);
        QVERIFY(!statusTab->state().checkable);

        QAccessibleActionInterface* action = integrationsTab->actionInterface();
        QVERIFY(action);
        QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // A bare toggle, as some tools send it, is a click too.
        action->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(p.view.tab(), QStringLiteral("integrations"));
        QVERIFY(p.shown(QStringLiteral("integrationListView")));
        QVERIFY(integrationsTab->state().selected && !statusTab->state().selected);
        action->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(integrationsTab->state().selected && !statusTab->state().selected);

        statusTab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.view.tab(), QStringLiteral("status"));
        QVERIFY(p.shown(QStringLiteral("statusView")));
        QVERIFY(statusTab->state().selected && !integrationsTab->state().selected);
    }

    // Escape closes what lies over the tabs, one press each, from wherever the focus is; then it is the panel's.
    void escapeClosesTheOverlayThenLeavesItToThePanel_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::newRow("settings") << QStringLiteral("settings");
        QTest::newRow("bin") << QStringLiteral("bin");
        QTest::newRow("rules") << QStringLiteral("rules");
    }
    void escapeClosesTheOverlayThenLeavesItToThePanel()
    {
        QFETCH(QString, overlay);
        Popover p;
        p.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.view));
        QWidget* focus = nullptr;
        if (overlay == QLatin1String("settings")) {
            QTest::mouseClick(p.settingsButton(), Qt::LeftButton);
            focus = p.find<ColourPickerView>(QStringLiteral("bodyTextPicker"))->swatches().at(3);
        } else if (overlay == QLatin1String("bin")) {
            p.view.setShowBin(true);
            focus = p.settingsButton();
        } else {
            p.view.setIntegrationName(QStringLiteral("GitHub"));
            focus = p.find(QStringLiteral("integrationConfigurationView GitHub"))->findChild<QLineEdit*>();
        }
        QVERIFY(focus);
        focus->setFocus(Qt::TabFocusReason);
        QVERIFY(p.view.hasOverlay());

        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!p.view.hasOverlay());
        QCOMPARE(QApplication::focusWidget(), p.settingsButton());

        // Nothing left to close here: the key goes on to the panel.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(p.settingsButton(), &escape);
        QVERIFY(!escape.isAccepted());
    }

    void backClearsEveryOverlay_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("tabsHidden");
        QTest::newRow("settings") << QStringLiteral("settings") << true;
        QTest::newRow("bin") << QStringLiteral("bin") << false;
        QTest::newRow("rules") << QStringLiteral("rules") << true;
    }
    void backClearsEveryOverlay()
    {
        QFETCH(QString, overlay);
        QFETCH(bool, tabsHidden);
        Popover p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.view));
        QTest::mouseClick(p.find<TabButton>(QStringLiteral("integrationsTabButton")), Qt::LeftButton);
        const QRect tabRowFrame = p.tabRow()->geometry();

        if (overlay == QLatin1String("settings")) {
            QTest::mouseClick(p.settingsButton(), Qt::LeftButton);
            QVERIFY(p.view.configure());
            QVERIFY(p.shown(QStringLiteral("configurationView")));
        } else if (overlay == QLatin1String("bin")) {
            // The day view opens the bin; the flag is the root view's.
            p.find<StatusView>(QStringLiteral("statusView"))->setShowBin(true);
            QVERIFY(p.view.showBin());
        } else {
            QTest::mouseClick(p.rowButton(QStringLiteral("GitHub")), Qt::LeftButton);
            QCOMPARE(p.view.integrationName(), std::optional<QString>(QStringLiteral("GitHub")));
            QVERIFY(p.shown(QStringLiteral("integrationConfigurationView GitHub")));
            QVERIFY(!p.shown(QStringLiteral("integrationConfigurationView Google Calendar")));
        }
        QCOMPARE(p.settingsButton()->imageName(), QStringLiteral("Turn Back Colour"));
        QCOMPARE(p.settingsButton()->accessibleName(), QStringLiteral("Back"));
        // Hidden tabs keep their place, so the body does not jump.
        QCOMPARE(p.tabRow()->isVisibleTo(&p.view), !tabsHidden);
        QCOMPARE(p.tabRow()->geometry(), tabRowFrame);

        // The button goes back from any overlay, never on to the settings.
        p.pause();
        QTest::mouseClick(p.settingsButton(), Qt::LeftButton);
        QVERIFY(!p.view.configure());
        QVERIFY(!p.view.showBin());
        QVERIFY(!p.find<StatusView>(QStringLiteral("statusView"))->showBin());
        QCOMPARE(p.view.integrationName(), std::nullopt);
        QVERIFY(!p.view.hasOverlay());
        QCOMPARE(p.view.tab(), QStringLiteral("integrations"));
        QVERIFY(p.tabRow()->isVisibleTo(&p.view));
        QVERIFY(p.shown(QStringLiteral("integrationListView")));
        QVERIFY(!p.shown(QStringLiteral("configurationView")));
        QVERIFY(!p.shown(QStringLiteral("integrationConfigurationView GitHub")));
        QCOMPARE(p.settingsButton()->imageName(), QStringLiteral("Gears Colour"));
    }

    void removingAnIntegrationReturnsToTheList()
    {
        Popover p;
        p.view.setTab(QStringLiteral("integrations"));
        QCOMPARE(p.list()->section(Integration::State::Installed), QStringList{"GitHub"});
        QTest::mouseClick(p.rowButton(QStringLiteral("GitHub")), Qt::LeftButton);
        auto* dump = p.find<IntegrationConfigurationView>(QStringLiteral("integrationConfigurationView GitHub"))
                         ->findChild<IconButton*>(QStringLiteral("dumpButton"));
        QCOMPARE(dump->toolTip(), QStringLiteral("Remove GitHub"));
        QCOMPARE(dump->imageName(), QStringLiteral("Dump Colour"));

        QTest::mouseClick(dump, Qt::LeftButton);
        QCOMPARE(p.view.integrationName(), std::nullopt);
        Integration* github = p.store.integration(QStringLiteral("GitHub"));
        QVERIFY(!github->isInstalled());
        QVERIFY(!github->client()->hasTokens());
        QVERIFY(!p.services.tokens.tokens(QStringLiteral("GitHub")));
        QVERIFY(p.shown(QStringLiteral("integrationListView")));
        QCOMPARE(p.list()->section(Integration::State::Installed), QStringList());
        QCOMPARE(p.list()->section(Integration::State::Available), (QStringList{"GitHub", "Slack", "Google Calendar"}));
    }

    void swatchRepaintsEverythingAtOnce()
    {
        Popover p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.view));
        QTest::mouseClick(p.settingsButton(), Qt::LeftButton);
        QWidget* body = p.find(QStringLiteral("body"));
        const QColor white(255, 255, 255);
        const QColor yellow(0xF6, 0xE0, 0x6E);
        QVERIFY(p.view.palette().color(QPalette::WindowText) != white);

        auto* headerText = p.find<ColourPickerView>(QStringLiteral("headerTextPicker"));
        QTest::mouseClick(headerText->swatches().at(8), Qt::LeftButton);
        auto* bodyBackground = p.find<ColourPickerView>(QStringLiteral("bodyBackgroundPicker"));
        QTest::mouseClick(bodyBackground->swatches().at(2), Qt::LeftButton);

        // No event loop turn needed: the header, the tabs, the body and the settings screen already use them.
        QCOMPARE(p.view.palette().color(QPalette::WindowText), white);
        QCOMPARE(p.find(QStringLiteral("statusTabButton"))->palette().color(QPalette::WindowText), white);
        QCOMPARE(body->palette().color(QPalette::Window), yellow);
        QCOMPARE(p.find(QStringLiteral("configurationView"))->palette().color(QPalette::Window), yellow);
        QCOMPARE(p.find(QStringLiteral("integrationConfigurationView GitHub"))->palette().color(QPalette::Window),
                 yellow);
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::HeaderText)),
                 std::optional<QString>(QStringLiteral("#FFFFFFFF")));
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::BodyBackground)),
                 std::optional<QString>(QStringLiteral("#F6E06EFF")));
        // And what is on screen shows it.
        const QImage shot = p.view.grab().toImage();
        QCOMPARE(shot.pixelColor(5, shot.height() - 5), yellow);
    }

    void exitAsksTheApplicationToQuit()
    {
        Popover p;
        QSignalSpy quit(&p.view, &ContentView::quitRequested);
        QTest::mouseClick(p.settingsButton(), Qt::LeftButton);
        QTest::mouseClick(p.find<IconButton>(QStringLiteral("exitButton")), Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(ContentViewTest)
#include "tst_content_view.moc"
