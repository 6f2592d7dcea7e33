#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/EventConfiguration.h"
#include "integrations/Integration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/ContentView.h"
#include "views/IconButton.h"
#include "views/IntegrationConfigurationView.h"
#include "views/IntegrationListView.h"
#include "views/NoticeBar.h"
#include "views/StatusView.h"
#include "views/TaskView.h"
#include "views/theme/ColourScheme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <memory>

using namespace ledgerly;
using ledgerly::test::isolatedHome;
using ledgerly::test::TestServices;

namespace {

const QString storeName = QStringLiteral("entries.sqlite");

ClientConfig credentials()
{
    QJsonObject values;
    values.insert(QStringLiteral("GitHub Client ID"), QStringLiteral("id"));
    values.insert(QStringLiteral("GitHub Client Secret"), QStringLiteral("secret"));
    return ClientConfig(values);
}

int installGitHubTokens(TokenStore& store)
{
    TokenSet tokens;
    tokens.accessToken = QStringLiteral("stored");
    store.write(QStringLiteral("GitHub"), tokens);
    return 0;
}

// One entry as the store keeps it: everything undo must bring back.
QString record(const Task* task)
{
    return QStringLiteral("%1 | %2 | %3 | %4 | %5")
        .arg(task->id().toString(), task->text().value_or(QStringLiteral("<absent>")),
             task->label().value_or(QStringLiteral("<none>")), task->date().toUTC().toString(Qt::ISODateWithMs),
             task->binned() ? QStringLiteral("binned") : QStringLiteral("shown"));
}

QStringList records(const QList<Task*>& tasks)
{
    QStringList result;
    for (const Task* task : tasks)
        result << record(task);
    return result;
}

// The popover's content over a store with three entries of today, all of one moment (so that only their
// order in the store tells them apart): two pulled, one added by hand, the second one binned. The clock
// stands still, so the notice bar and the click guard wait for the test to move it.
struct Popover
{
    Popover()
    {
        QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear();
        QFile::remove(QDir(isolatedHome()).filePath(storeName));
        container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), QDir(isolatedHome()).filePath(storeName));
        loaded = container->load().isSuccess();
        const DayKey today = DayKey::today(services.clock);
        for (const auto& [text, label, binned] :
             {std::tuple{"Merged #12", "gh:1", false}, std::tuple{"Opened #13", "gh:2", true},
              std::tuple{"Wrote the plan", "", false}}) {
            Task* task = container->context()->insertTask();
            task->setId(QUuid::createUuid());
            task->setText(QString::fromUtf8(text));
            if (*label)
                task->setLabel(QString::fromUtf8(label));
            task->setDate(today.localStart());
            task->setBinned(binned);
        }
        saved = container->context()->save().isSuccess();
        installGitHubTokens(services.tokens);
        integrations = std::make_unique<IntegrationStore>(credentials(), services.services());
        tasks = std::make_unique<TaskStore>(container->context(), integrations.get(), services.clock, today);
        view = std::make_unique<ContentView>(integrations.get(), tasks.get(), &scheme, &alerts);
        view->resize(ContentView::preferredWidth, ContentView::preferredHeight);
        view->show();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        if (!found)
            qWarning() << "no" << name;
        return found;
    }
    NoticeBar* bar() const { return find<NoticeBar>(QStringLiteral("noticeBar")); }
    QPushButton* undoButton() const { return find<QPushButton>(QStringLiteral("undoButton")); }
    // The row of the entry with text, wherever it is shown.
    TaskView* row(const QString& text) const
    {
        for (TaskView* row : view->findChildren<TaskView*>()) {
            if (row->task() && row->task()->text() == text && row->isVisible())
                return row;
        }
        return nullptr;
    }
    IconButton* rowButton(const QString& text, const char* name) const
    {
        return row(text)->findChild<IconButton*>(QLatin1String(name));
    }
    // Past the double-click interval, as a user's next deliberate click is.
    void pause() { services.clock.advanceMSecs(QApplication::doubleClickInterval() + 1); }
    QStringList stored() { return records(container->context()->fetchTasks(DayKey::today(services.clock)).value()); }
    // What a restart finds: everything saved as quitting does, and the store read afresh.
    QStringList afterQuit()
    {
        const DayKey today = DayKey::today(services.clock);
        view.reset();
        if (!container->context()->save().isSuccess())
            return {QStringLiteral("save failed")};
        tasks.reset();
        container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"), QDir(isolatedHome()).filePath(storeName));
        if (!container->load().isSuccess())
            return {QStringLiteral("load failed")};
        return records(container->context()->fetchTasks(today).value());
    }

    TestServices services;
    std::unique_ptr<EntryStore> container;
    bool loaded = false;
    bool saved = false;
    AlertContext alerts;
    ColourScheme scheme;
    std::unique_ptr<IntegrationStore> integrations;
    std::unique_ptr<TaskStore> tasks;
    std::unique_ptr<ContentView> view;
};

} // namespace

class UndoTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void undoPutsBackExactlyWhatWasThere_data();
    void undoPutsBackExactlyWhatWasThere();
    void undoByKeyboard();
    void barLeavesAfterAFewSecondsButNotFromUnderTheUser();
    void doubleClickOnTheLastBinnedEntryTouchesNothingElse();
    void ctrlZAfterABinTakesBackTheBinAndNothingElse();
    void backThenGearsIsNotADoubleClick();
    void thePanelOpensWithTheFocusInTheList();
    void removingAnIntegrationCanBeUndone();
};

void UndoTest::undoPutsBackExactlyWhatWasThere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inBin");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("bin") << "Merged #12" << false << "binTaskButton"
                         << "Entry moved to bin";
    QTest::newRow("bin an entry added by hand") << "Wrote the plan" << false << "binTaskButton"
                                                << "Entry moved to bin";
    QTest::newRow("restore") << "Opened #13" << true << "restoreTaskButton"
                             << "Entry restored";
    QTest::newRow("delete for ever") << "Opened #13" << true << "deleteTaskButton"
                                     << "Entry deleted";
}

void UndoTest::undoPutsBackExactlyWhatWasThere()
{
    QFETCH(QString, text);
    QFETCH(bool, inBin);
    QFETCH(QString, button);
    QFETCH(QString, message);
    Popover p;
    QVERIFY(p.loaded && p.saved);
    const QStringList before = p.stored();
    QCOMPARE(before.size(), 3);
    p.view->setShowBin(inBin);

    QTest::mouseClick(p.rowButton(text, qPrintable(button)), Qt::LeftButton);
    QTRY_VERIFY(p.stored() != before);
    QVERIFY(p.bar()->isVisible());
    QVERIFY(p.bar()->canUndo());
    QCOMPARE(p.bar()->message(), message);
    QVERIFY(p.undoButton()->isVisible());
    // Screen readers hear what happened and that it can be undone.
    auto* announcer = p.bar()->findChild<QWidget*>(QStringLiteral("announcer"));
    QVERIFY(announcer->isVisible());
    QCOMPARE(announcer->accessibleName(), message + QStringLiteral(" \u2014 Undo"));
    QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->role(), QAccessible::Notification);

    p.pause();
    QTest::mouseClick(p.undoButton(), Qt::LeftButton);
    QVERIFY(!p.bar()->isVisible());
    QTRY_COMPARE(p.stored(), before);
    // Back where it was shown.
    p.view->setShowBin(inBin);
    QTRY_VERIFY(p.row(text));

    QCOMPARE(p.afterQuit(), before);
    // The pulled entries are known again: pulling them once more adds nothing.
    TaskList list(p.container->context()->fetchTasks(DayKey::today(p.services.clock)).value());
    EventData again;
    again.label = QStringLiteral("gh:2");
    again.text = QStringLiteral("Opened #13");
    again.date = DayKey::today(p.services.clock).localStart();
    list.add({again}, p.container->context());
    QCoreApplication::processEvents();
    QCOMPARE(list.items().size(), 3);
}

void UndoTest::undoByKeyboard()
{
    Popover p;
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    p.view->activateWindow();
    QTRY_VERIFY(p.view->isActiveWindow());
    IconButton* bin = p.rowButton(QStringLiteral("Merged #12"), "binTaskButton");
    bin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bin, Qt::Key_Space);
    QTRY_COMPARE(p.tasks->taskList()->count(true), 2);
    QVERIFY(p.bar()->isVisible());

    // Tab reaches Undo.
    bool reached = false;
    for (int i = 0; i < 20 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == p.undoButton();
    }
    QVERIFY(reached);
    QTest::keyClick(p.undoButton(), Qt::Key_Space);
    QCOMPARE(p.tasks->taskList()->count(true), 1);
    QVERIFY(!p.bar()->isVisible());
    // The focus stays in the popover.
    QVERIFY(p.view->isAncestorOf(QApplication::focusWidget()));

    // Ctrl+Z, away from any text field, does the same.
    bin = p.rowButton(QStringLiteral("Wrote the plan"), "binTaskButton");
    bin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bin, Qt::Key_Space);
    QCOMPARE(p.tasks->taskList()->count(true), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(p.tasks->taskList()->count(true), 1);
    QVERIFY(!p.bar()->isVisible());
}

void UndoTest::barLeavesAfterAFewSecondsButNotFromUnderTheUser()
{
    Popover p;
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    QTest::mouseClick(p.rowButton(QStringLiteral("Merged #12"), "binTaskButton"), Qt::LeftButton);
    QVERIFY(p.bar()->isVisible());
    p.services.clock.advanceMSecs(NoticeBar::shownMilliseconds - 1);
    QVERIFY(p.bar()->isVisible());
    p.services.clock.advanceMSecs(1);
    QVERIFY(!p.bar()->isVisible());
    QVERIFY(!p.bar()->canUndo());
    QCOMPARE(p.tasks->taskList()->count(true), 2);

    // A newer notice replaces the older, whose action stands; its deadline leaves the newer one alone.
    QTest::mouseClick(p.rowButton(QStringLiteral("Wrote the plan"), "binTaskButton"), Qt::LeftButton);
    p.services.clock.advanceMSecs(NoticeBar::shownMilliseconds / 2);
    p.pause();
    QTest::mouseClick(p.find<IconButton>(QStringLiteral("binButton")), Qt::LeftButton);
    QVERIFY(p.view->showBin());
    QTest::mouseClick(p.rowButton(QStringLiteral("Opened #13"), "restoreTaskButton"), Qt::LeftButton);
    QCOMPARE(p.bar()->message(), QStringLiteral("Entry restored"));
    p.services.clock.advanceMSecs(NoticeBar::shownMilliseconds / 2 + 1);
    QVERIFY(p.bar()->isVisible());

    // While the keyboard focus is on Undo, the bar waits for the user.
    p.view->activateWindow();
    QTRY_VERIFY(p.view->isActiveWindow());
    p.undoButton()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), p.undoButton());
    p.services.clock.advanceMSecs(3 * NoticeBar::shownMilliseconds);
    QVERIFY(p.bar()->isVisible());
    p.view->setFocus();
    p.services.clock.advanceMSecs(NoticeBar::shownMilliseconds);
    QVERIFY(!p.bar()->isVisible());

    // Closing the popover ends it at once, and it is not there when the popover opens again.
    p.view->setShowBin(false);
    QTest::mouseClick(p.rowButton(QStringLiteral("Opened #13"), "binTaskButton"), Qt::LeftButton);
    QVERIFY(p.bar()->isVisible());
    p.view->hide();
    p.view->show();
    QVERIFY(!p.bar()->isVisible());
    QCOMPARE(p.tasks->taskList()->count(true), 3);
}

// The bin's last entry deleted by a quick double-click: the first click deletes it, the bin gives way to the
// day, and the second click lands on another entry's button. It must do nothing.
void UndoTest::doubleClickOnTheLastBinnedEntryTouchesNothingElse()
{
    Popover p;
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    p.view->setShowBin(true);
    const QStringList before = p.stored();
    IconButton* remove = p.rowButton(QStringLiteral("Opened #13"), "deleteTaskButton");
    const QPoint pointer = remove->mapTo(p.view.get(), remove->rect().center());

    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    QTRY_COMPARE(p.tasks->taskList()->items().size(), 2);
    QVERIFY(!p.view->showBin());
    QCoreApplication::processEvents(); // the day laid out, as it is by the time the second click comes
    QWidget* under = p.view->childAt(pointer);
    QVERIFY(under);
    // The fixture shows the fault: another entry's own "−" now lies under the pointer.
    QCOMPARE(under->objectName(), QStringLiteral("binTaskButton"));
    const QPoint local = under->mapFrom(p.view.get(), pointer);
    QTest::mouseDClick(under, Qt::LeftButton, {}, local);
    QTest::mouseClick(under, Qt::LeftButton, {}, local);

    QCOMPARE(p.tasks->taskList()->count(true), 0);
    QVERIFY(p.bar()->isVisible());
    QCOMPARE(p.bar()->message(), QStringLiteral("Entry deleted"));

    // A click elsewhere at once is the user's next one, and goes through.
    QSignalSpy noted(p.find<StatusView>(QStringLiteral("statusView")), &StatusView::noted);
    QTest::mouseClick(p.find<IconButton>(QStringLiteral("copyButton")), Qt::LeftButton);
    QCOMPARE(noted.size(), 1);
    QStringList expected = before;
    expected.removeAt(1);
    QCOMPARE(p.afterQuit(), expected);
}

// The user typed over a new entry's "New task" long ago, then bins another entry with the mouse. Ctrl+Z, with the
// focus back in that entry's field (which has no edits of its own since), brings the binned entry back and leaves
// every text as it was; the field's older typing is out of its reach. Edits made since the field took the focus
// are the field's own to take back.
void UndoTest::ctrlZAfterABinTakesBackTheBinAndNothingElse()
{
    Popover p;
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    p.view->activateWindow();
    QTRY_VERIFY(p.view->isActiveWindow());
    auto* plan = p.row(QStringLiteral("Wrote the plan"))->findChild<QLineEdit*>(QStringLiteral("taskText"));
    plan->setFocus(Qt::MouseFocusReason);
    plan->selectAll();
    QTest::keyClicks(plan, QStringLiteral("Drafted the plan"));
    p.pause();
    QTest::mouseClick(p.rowButton(QStringLiteral("Merged #12"), "binTaskButton"), Qt::LeftButton);
    QCOMPARE(p.tasks->taskList()->count(true), 2);
    // The focus lands on the next row's bin button, not in its text.
    QCOMPARE(QApplication::focusWidget(), p.rowButton(QStringLiteral("Drafted the plan"), "binTaskButton"));
    const QStringList binned = p.stored();

    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                                         std::pair{Qt::Key_Z, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        plan->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(plan, key, modifiers);
    }
    QCOMPARE(p.tasks->taskList()->count(true), 1);
    QVERIFY(!p.bar()->isVisible());
    QCOMPARE(plan->text(), QStringLiteral("Drafted the plan"));
    QStringList expected = binned;
    expected[0].replace(QStringLiteral("binned"), QStringLiteral("shown"));
    QCOMPARE(p.stored(), expected);

    // Typing since the focus came: Ctrl+Z is the field's, and the bar's action stands.
    p.pause();
    QTest::mouseClick(p.rowButton(QStringLiteral("Merged #12"), "binTaskButton"), Qt::LeftButton);
    plan->setFocus(Qt::MouseFocusReason);
    plan->end(false);
    QTest::keyClicks(plan, QStringLiteral(" v2"));
    QTest::keyClick(plan, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(plan->text(), QStringLiteral("Drafted the plan"));
    QCOMPARE(p.tasks->taskList()->count(true), 2);
    QVERIFY(p.bar()->canUndo());
}

// The bin's Back button and the settings gears are one button that swaps its image: a quick second click on it
// must not open the settings that the first one did not ask for.
void UndoTest::backThenGearsIsNotADoubleClick()
{
    Popover p;
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    p.view->setShowBin(true);
    auto* button = p.find<IconButton>(QStringLiteral("settingsButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!p.view->showBin());
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!p.view->configure());
    p.pause();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(p.view->configure());
}

// The panel opens with the focus in the day's list (not on the gears, where a typed note would press them), and
// its keys work from anywhere in it: Ctrl+N adds an entry, Ctrl+F searches.
void UndoTest::thePanelOpensWithTheFocusInTheList()
{
    Popover p;
    p.view->hide();
    p.view->show();
    p.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.view.get()));
    QTRY_COMPARE(QApplication::focusWidget(),
                 p.row(QStringLiteral("Wrote the plan"))->findChild<QLineEdit*>(QStringLiteral("taskText")));

    p.find<IconButton>(QStringLiteral("settingsButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(p.tasks->taskList()->items().size(), 4);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("taskText"));
    QVERIFY(!p.view->configure());

    QApplication::focusWidget()->clearFocus(); // as Escape or a button that went to rest leaves it
    QTest::keyClick(p.view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(p.find<StatusView>(QStringLiteral("statusView"))->isSearching());
}

void UndoTest::removingAnIntegrationCanBeUndone()
{
    Popover p;
    Integration* github = p.integrations->integration(QStringLiteral("GitHub"));
    QVERIFY(github->isInstalled());
    const std::optional<TokenSet> tokens = p.services.tokens.tokens(QStringLiteral("GitHub"));
    QVERIFY(tokens);
    auto patterns = [github] {
        QStringList result;
        for (const EventConfiguration* rule : github->eventConfigurationList())
            result << rule->pattern();
        return result;
    };
    const QStringList rules = patterns();
    QVERIFY(!rules.isEmpty());
    p.view->setTab(QStringLiteral("integrations"));
    p.view->setIntegrationName(QStringLiteral("GitHub"));
    auto* dump = p.find<IntegrationConfigurationView>(QStringLiteral("integrationConfigurationView GitHub"))
                     ->findChild<IconButton*>(QStringLiteral("dumpButton"));

    // Removed in full at once, in the keyring too: quitting now leaves nothing half done.
    QTest::mouseClick(dump, Qt::LeftButton);
    QVERIFY(!github->isInstalled());
    QVERIFY(!github->client()->hasTokens());
    QVERIFY(!p.services.tokens.tokens(QStringLiteral("GitHub")));
    QVERIFY(!p.tasks->hasPullSources());
    auto* pull = p.find<IconButton>(QStringLiteral("pullButton"));
    QVERIFY(!pull->isEnabled());
    QCOMPARE(p.bar()->message(), QStringLiteral("GitHub removed"));

    p.pause();
    QTest::mouseClick(p.undoButton(), Qt::LeftButton);
    QVERIFY(github->isInstalled());
    QCOMPARE(github->client()->accessToken(), std::optional<QString>(tokens->accessToken));
    QCOMPARE(p.services.tokens.tokens(QStringLiteral("GitHub")), tokens);
    QCOMPARE(p.find<IntegrationListView>(QStringLiteral("integrationListView"))->section(Integration::State::Installed),
             QStringList{"GitHub"});
    QCOMPARE(patterns(), rules);
    QVERIFY(pull->isEnabled());

    // Not undone, it stays removed.
    p.view->setIntegrationName(QStringLiteral("GitHub"));
    p.pause();
    QTest::mouseClick(dump, Qt::LeftButton);
    p.services.clock.advanceMSecs(NoticeBar::shownMilliseconds);
    QVERIFY(!p.bar()->isVisible());
    QVERIFY(!github->isInstalled());
    QVERIFY(!p.services.tokens.tokens(QStringLiteral("GitHub")));
}

LEDGERLY_GUI_TEST_MAIN(UndoTest)
#include "tst_undo.moc"
