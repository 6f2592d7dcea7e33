/*
 * Drives the StatusView day view end to end through real widgets and checks what a user, a screen
 * reader and other programs see. Each test seeds entries into an EntryStore, then openView builds
 * a TaskStore and the view inside a shown window. The test then sends simulated mouse, keyboard,
 * input-method and accessibility events and checks the widgets, the Task records, the clipboard
 * and a second store reopened on the same data. init fixes a ManualClock at noon of one day and
 * loads a fresh store. cleanup tears things down in a set order and removes the store files, so no
 * test sees the entries or clipboard of another. Widgets are found by object name through child
 * and visibleRows, so the names the view gives its parts are part of what is tested.
 */
#include "TestEnvironment.h"
#include "core/Clock.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/EventData.h"
#include "journal/PullSource.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/DayCalendar.h"
#include "views/DayCopier.h"
#include "views/DayTitleButton.h"
#include "views/EntryField.h"
#include "views/IconButton.h"
#include "views/StatusView.h"
#include "views/TaskView.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

using namespace ledgerly;

namespace {

// Noon of a fixed Thursday: "today" for every test, whatever the machine's date.
const QDate today(2026, 3, 5);

// A connected service with nothing to report: a pull only shows that it runs.
class QuietSource final : public PullSource
{
public:
    QString sourceName() const override { return QStringLiteral("Quiet"); }
    // Answers every pull at once with a future that already holds an empty list, so a pull that
    // asks this source adds no entry whatever day it passes.
    Future<QList<EventData>> pullEvents(const DayKey&) override { return Future<QList<EventData>>::fromValue({}); }
};

// The sources a pull asks, which a test may take away.
class Sources final : public PullSourceList
{
public:
    // Reports exactly the services held in connected at the time of the call, so a test that edits
    // the list changes what the store sees from then on.
    QList<PullSource*> pullSources() const override { return connected; }
    // Public so that tests can edit it directly. init refills it with the one quiet source,
    // because the fixture object, and so this member, lives across all tests.
    QList<PullSource*> connected;
};

} // namespace

// Qt Test fixture. Its private slots run as tests in declaration order, each between init and
// cleanup, and a slot whose name ends in _data supplies the rows for the slot of the same name.
class StatusViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void emptyDay();
    void buttonsSayWhatTheyDo_data();
    void buttonsSayWhatTheyDo();
    void addingPutsTheEntryOnTheShownDay_data();
    void addingPutsTheEntryOnTheShownDay();
    void aNewEntrysTextIsReplacedByTyping_data();
    void aNewEntrysTextIsReplacedByTyping();
    void typingWritesEachLetterToTheRecord();
    void everyWayTextReachesTheFieldReachesTheRecord_data();
    void everyWayTextReachesTheFieldReachesTheRecord();
    void rowsAreNamedByPlaceAndText();
    void addingInALongListFocusesTheNewRowInSight();
    void entriesAPullAddsAreAnnounced();
    void enterStartsTheNextEntryBelow();
    void theListTakesTheFocusReadyForTyping_data();
    void theListTakesTheFocusReadyForTyping();
    void binningKeepsTheViewAndFocusesTheNextRow();
    void pastingLinesOffersAnEntryEach();
    void theDayStepsStayPutWhateverTheTitle();
    void longTextsAreNeverCut();
    void longTextsShowTheirStartWhenNotEdited();
    void binRestoreAndDelete();
    void allBinnedShowsTheUnicornAndAFullBin();
    void copyPutsTheDayOnTheClipboard_data();
    void copyPutsTheDayOnTheClipboard();
    void copiesReachOtherApplications();
    void copyMenuOffersMarkdownAndTheWeek_data();
    void copyMenuOffersMarkdownAndTheWeek();
    void weekNotesNameTheirDays_data();
    void weekNotesNameTheirDays();
    void rowsNameTheSourceOfPulledEntries();
    void calendarByMouse();
    void calendarByKeyboard();
    void calendarMarksDaysWithEntries();
    void dayStepsNeverPassToday_data();
    void dayStepsNeverPassToday();
    void dayStepsAreNamedAndRestInTheBin();
    void pullButtonSpinsWhilePulling();
    void pullButtonWaitsForAConnectedService();
    void tabFollowsReadingOrder();
    void searchFindsAndOpensDays_data();
    void searchFindsAndOpensDays();
    void searchLeavesWithEscape();
    void searchSeesTextNotSavedYet();
    void coloursFollowTheScheme();

private:
    Task* seed(const DayKey& day, const QString& text, bool binned = false);
    void openView(QWidget* host = nullptr);
    QList<TaskView*> visibleRows() const;
    // Looks up a descendant of the view by object name and type, IconButton unless stated. A miss
    // only logs the name and returns null, so the warning in the output tells which name was not
    // found.
    template <typename T = IconButton>
    T* child(const char* name) const
    {
        T* widget = m_view->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no widget named %s", name);
        return widget;
    }
    void clickDay(int day);

    // The persistent store that the view's TaskStore works on. A second EntryStore opened with the
    // same name reads what this one saved, which is how tests check what was stored.
    std::unique_ptr<EntryStore> m_container;
    // Receives the TaskStore's pullFailed messages through the connection made in openView.
    AlertContext m_alerts;
    QuietSource m_quiet;
    Sources m_sources;
    // A fixed clock whose time moves only when a test calls advanceSecs.
    // pullButtonSpinsWhilePulling also reads its count of pending calls.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ColourScheme> m_colours;
    std::unique_ptr<TaskStore> m_store;
    // Owns the top-level window, and through it the view. m_view only borrows a pointer into it,
    // which is why cleanup resets the window before anything the view uses.
    std::unique_ptr<QWidget> m_window;
    StatusView* m_view = nullptr;
    // The hour offset of the next seeded entry within its day, counted across all days of one test
    // and reset by init. After about 23 seeds in one test, an offset would reach the start of the
    // next day.
    int m_seeded = 0;
};

void StatusViewTest::init()
{
    // Noon on the fixed day, so every DayKey::today(*m_clock) in a test names the same day.
    m_clock = std::make_unique<ManualClock>(QDateTime(today, QTime(12, 0)));
    // A fresh store object for each test, opened by name on the data that cleanup left removed.
    m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"));
    // A load failure fails this test before its body runs.
    QVERIFY(m_container->load().isSuccess());
    m_colours = std::make_unique<ColourScheme>();
    m_seeded = 0;
    // Restored because pullButtonWaitsForAConnectedService empties the list, and the member
    // outlives each test.
    m_sources.connected = {&m_quiet};
}

void StatusViewTest::cleanup()
{
    // Destroying the window first deletes the view with it while the TaskStore and colour scheme
    // it was given raw pointers to still exist.
    m_window.reset();
    // The view died with its window; clearing the pointer keeps anything from reaching it before
    // openView sets it again.
    m_view = nullptr;
    m_store.reset();
    m_colours.reset();
    // The path is read while the store still exists, since it is needed after the reset below.
    const QString path = m_container->storePath();
    m_container.reset();
    // Removes the store file with its -wal and -shm side files, so the next test's load starts
    // without them.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    // Cleared so that no copy check can pass on text an earlier test left there.
    QGuiApplication::clipboard()->clear();
    // The clock goes last, after every object that was built from it.
    m_clock.reset();
}

// A saved entry of day, an hour after the previous one.
Task* StatusViewTest::seed(const DayKey& day, const QString& text, bool binned)
{
    // Inserts into the same context that the view's TaskStore later reads, so seeded entries show
    // as soon as openView builds the store.
    Task* task = m_container->context()->insertTask();
    // Each entry gets a fresh random id, so entries with equal text stay distinct records.
    task->setId(QUuid::createUuid());
    task->setText(text);
    // Pre-increment: the first seed of a test lands at 01:00 local on its day and the third at
    // 03:00, whichever days they are seeded on. The tests expect rows in this seeding order.
    task->setDate(day.localStart().addSecs(3600 * ++m_seeded));
    task->setBinned(binned);
    // Saved at once, so each seed is stored before the view opens and a reopened store finds it.
    const Result<void> saved = m_container->context()->save();
    // qFatal rather than QVERIFY, because the QVERIFY macros return without a value, which a
    // function returning Task* cannot do. A failed seed stops the whole run.
    if (saved.isFailure())
        qFatal("could not seed the store");
    return task;
}

// The day view as the popover shows it: in a 600 x 500 window, shown.
void StatusViewTest::openView(QWidget* host)
{
    // The TaskStore starts on the clock's today and asks m_sources for services, so a test that
    // edits m_sources.connected before this call changes what the pull button offers from the
    // start.
    m_store = std::make_unique<TaskStore>(m_container->context(), &m_sources, *m_clock, DayKey::today(*m_clock));
    // Pull failures are routed into m_alerts rather than left unconnected.
    QObject::connect(m_store.get(), &TaskStore::pullFailed, &m_alerts, &AlertContext::setMessage);
    // A host built by the caller, such as the dialog in enterStartsTheNextEntryBelow, takes the
    // place of the plain window. Either way, ownership passes to m_window.
    if (host) {
        m_window.reset(host);
    } else {
        m_window = std::make_unique<QWidget>();
    }
    // The layout is created on the host, so a dialog's layout() afterwards returns this one, and
    // widgets added to it later go below the view.
    auto* layout = new QVBoxLayout(m_window.get());
    // Parentless here; inserting it into the layout reparents it under the window, which then owns
    // it.
    m_view = new StatusView(m_store.get(), m_colours.get());
    // Index 0 with stretch 1 puts the view first and lets it take the spare height, leaving any
    // extra widget at its natural size.
    layout->insertWidget(0, m_view, 1);
    // The size that the scrolling and title-cutting checks start from;
    // theDayStepsStayPutWhateverTheTitle resizes it further.
    m_window->resize(600, 500);
    m_window->show();
    // Visibility, focus and geometry only mean something once the window is really on screen, so
    // each test waits here for exposure.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The rows a user sees, top to bottom (the list's order).
QList<TaskView*> StatusViewTest::visibleRows() const
{
    // Every row widget under the view, including rows that are hidden.
    const QList<TaskView*> all = m_view->findChildren<TaskView*>();
    QList<TaskView*> rows;
    // Walks the task list's order and keeps a task's row only if it is visible relative to the
    // view. With three seeded entries, the first of them binned, the day shows two rows and the
    // bin shows one.
    for (const Task* task : m_store->taskList()->items()) {
        for (TaskView* row : all) {
            if (row->task() == task && row->isVisibleTo(m_view))
                rows.append(row);
        }
    }
    return rows;
}

// Clicks the given day of the month the calendar shows, as a user would.
void StatusViewTest::clickDay(int day)
{
    // QCalendarWidget's day grid is an internal QTableView with this object name.
    auto* grid = m_view->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(grid);
    const QAbstractItemModel* model = grid->model();
    // Tracks whether the walk is inside the shown month; the grid begins with the last days of the
    // month before and ends with the first days of the next.
    bool inMonth = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            bool isNumber = false;
            // toInt reports through isNumber whether the cell holds a number at all; other cells
            // are skipped.
            const int number = index.data().toInt(&isNumber);
            if (!isNumber)
                continue;
            // Take a grid that starts with the previous month's 23 to 28. The first 1 turns
            // inMonth on and days up to 31 count; the next month's 1 turns it off, so a day like 3
            // is never taken from a neighbouring month.
            if (number == 1)
                inMonth = !inMonth; // the shown month runs from its first "1" to the next month's
            if (inMonth && number == day) {
                // Clicks the cell's centre in viewport coordinates, the way a mouse reaches the
                // grid, so the calendar's own rules about which dates may be chosen apply.
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
                return;
            }
        }
    }
    // Reached only when the number is no date of the shown month, such as 32.
    QFAIL("day not in the calendar");
}

void StatusViewTest::emptyDay()
{
    openView();
    // With nothing seeded, the view opens on the clock's today, titled Today.
    QCOMPARE(child<QPushButton>("dayTitleButton")->text(), QStringLiteral("Today"));
    QVERIFY(child("unicornButton")->isVisible());
    QVERIFY(!child<QScrollArea>("taskList")->isVisible());

    // Inactive buttons show the plain image and active ones the Colour variant, as the copy, bin
    // and pull pairs here and in later tests show.
    QVERIFY(!child("copyButton")->isEnabled());
    QCOMPARE(child("copyButton")->imageName(), QStringLiteral("File"));
    QVERIFY(!child("sendButton")->isEnabled());
    QCOMPARE(child("sendButton")->imageName(), QStringLiteral("Send"));
    QVERIFY(!child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump"));
    QVERIFY(child("pullButton")->isEnabled());
    QCOMPARE(child("pullButton")->imageName(), QStringLiteral("Sync Colour"));

    // Pressing the send button, even by force, does nothing.
    QTest::mouseClick(child("sendButton"), Qt::LeftButton);
    // The press added nothing to the task list.
    QCOMPARE(m_store->taskList()->items().size(), 0);
}

void StatusViewTest::buttonsSayWhatTheyDo_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("label");
    // Each row pairs an object name with the text expected as both accessible name and tooltip.
    // The last three are the row's own buttons, whose labels quote the entry's text.
    QTest::newRow("title") << "dayTitleButton"
                           << "Choose day";
    QTest::newRow("search") << "searchButton"
                            << "Search all days";
    QTest::newRow("bin") << "binButton"
                         << "Show bin";
    QTest::newRow("pull") << "pullButton"
                          << "Pull activity";
    QTest::newRow("add") << "addButton"
                         << "Add entry";
    QTest::newRow("unicorn") << "unicornButton"
                             << "Add entry";
    QTest::newRow("copy") << "copyButton"
                          << "Copy day";
    QTest::newRow("send") << "sendButton"
                          << "Send day";
    QTest::newRow("move to bin") << "binTaskButton"
                                 << "Move \u201cWrote report\u201d to bin";
    QTest::newRow("restore") << "restoreTaskButton"
                             << "Restore \u201cWrote report\u201d";
    QTest::newRow("delete") << "deleteTaskButton"
                            << "Delete \u201cWrote report\u201d for ever";
}

// Screen readers and tooltips name every icon-only control by what it does.
void StatusViewTest::buttonsSayWhatTheyDo()
{
    QFETCH(QString, objectName);
    QFETCH(QString, label);
    // One entry is seeded so that the row buttons exist for the last three data rows.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    // findChild also finds hidden widgets, so the restore and delete buttons of an entry that is
    // not binned are checked as well.
    const QWidget* widget = m_view->findChild<QWidget*>(objectName);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), label);
    QCOMPARE(widget->toolTip(), label);
}

void StatusViewTest::addingPutsTheEntryOnTheShownDay_data()
{
    // Days back from the clock's today; 31 crosses into the month before.
    QTest::addColumn<int>("daysBack");
    QTest::newRow("today") << 0;
    QTest::newRow("yesterday") << 1;
    QTest::newRow("a month ago") << 31;
}

// Both add buttons add a "New task" entry whose day is the day shown, in every time zone the test runs under.
void StatusViewTest::addingPutsTheEntryOnTheShownDay()
{
    QFETCH(int, daysBack);
    openView();
    const DayKey shown = DayKey::today(*m_clock).addDays(-daysBack);
    // Changes the day through the store, and the view follows.
    m_store->changeDate(shown);

    // The picture of an empty day is itself an add button.
    QTest::mouseClick(child("unicornButton"), Qt::LeftButton);
    // QTRY_COMPARE polls while the event loop runs, since the row may appear only after queued
    // events.
    QTRY_COMPARE(visibleRows().size(), 1);
    QVERIFY(!child("unicornButton")->isVisible());
    QVERIFY(child<QScrollArea>("taskList")->isVisible());
    // Once the day has a row, the list and its add button take over from the picture.
    QVERIFY(child("addButton")->isVisible());
    QVERIFY(child("copyButton")->isEnabled());
    // With an entry to copy, the copy button is active and so shows its Colour image.
    QCOMPARE(child("copyButton")->imageName(), QStringLiteral("File Colour"));

    QTest::mouseClick(child("addButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 2);

    for (const TaskView* row : visibleRows()) {
        const Task* task = row->task();
        // Text is optional in a task; a new entry holds the placeholder New task, and the field
        // shows it too.
        QCOMPARE(task->text(), std::optional<QString>(QStringLiteral("New task")));
        // No label, unlike the pulled entries that later tests build with one.
        QVERIFY(!task->label());
        QVERIFY(!task->binned());
        // The new task's day is the shown day, not the clock's today.
        QCOMPARE(task->day(), shown);
        QCOMPARE(row->findChild<QLineEdit*>(QStringLiteral("taskText"))->text(), QStringLiteral("New task"));
    }

    // Saved and fetched again, they are entries of that day.
    QVERIFY(m_container->context()->save().isSuccess());
    // A second store opened by name reads what the first saved, which shows that both entries were
    // stored under the shown day.
    EntryStore reopened(QStringLiteral("Ledgerly"));
    QVERIFY(reopened.load().isSuccess());
    const Result<QList<Task*>> stored = reopened.context()->fetchTasks(shown);
    QVERIFY(stored.isSuccess());
    QCOMPARE(stored.value().size(), 2);
}

void StatusViewTest::aNewEntrysTextIsReplacedByTyping_data()
{
    // Whether the day starts empty, so that the picture rather than the add button adds the entry.
    QTest::addColumn<bool>("emptyDay");
    QTest::addColumn<int>("key"); // 0: a click
    // Whether a click lands at the end of the field after adding; such a click must not drop the
    // placeholder's selection.
    QTest::addColumn<bool>("clickIntoField");
    // Text typed while the add control has the focus; when it is set, the key and click columns
    // are not used.
    QTest::addColumn<QString>("typedOnTheControl");
    QTest::newRow("add button") << false << 0 << false << QString();
    QTest::newRow("add button, then a click into the field") << false << 0 << true << QString();
    QTest::newRow("add button by Space") << false << int(Qt::Key_Space) << false << QString();
    // Return on the add button. The picture's row below uses the keypad Enter, so both keys are
    // covered.
    QTest::newRow("add button by Enter") << false << int(Qt::Key_Return) << false << QString();
    QTest::newRow("typing on the add button") << false << 0 << false << QStringLiteral("Paid rent");
    QTest::newRow("empty day's picture") << true << 0 << false << QString();
    QTest::newRow("empty day's picture, then a click into the field") << true << 0 << true << QString();
    QTest::newRow("empty day's picture by Space") << true << int(Qt::Key_Space) << false << QString();
    QTest::newRow("empty day's picture by Enter") << true << int(Qt::Key_Enter) << false << QString();
    QTest::newRow("typing on the empty day's picture") << true << 0 << false << QStringLiteral("Buy milk");
}

void StatusViewTest::aNewEntrysTextIsReplacedByTyping()
{
    QFETCH(bool, emptyDay);
    QFETCH(int, key);
    QFETCH(bool, clickIntoField);
    QFETCH(QString, typedOnTheControl);
    // The seed gives the day a row, so the add button rather than the picture is on screen.
    if (!emptyDay)
        seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    // Focus only reaches widgets of the active window, and the checks below compare
    // QApplication::focusWidget.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    IconButton* add = child(emptyDay ? "unicornButton" : "addButton");
    if (!typedOnTheControl.isEmpty()) {
        // The first key adds the entry; it and the keys after it, Space included, are its text.
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(add, typedOnTheControl);
        // One new row on the empty day, two where the seed already stood.
        QTRY_COMPARE(visibleRows().size(), emptyDay ? 1 : 2);
        QTRY_COMPARE(visibleRows().constLast()->task()->text(), std::optional<QString>(typedOnTheControl));
        // The new entry's field holds the focus, so further typing goes on into its text.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("taskText"));
        return;
    }
    if (key) {
        // A key press needs the button to hold the focus first; the tab reason is the one that
        // keyboard navigation gives.
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key(key));
    } else {
        QTest::mouseClick(add, Qt::LeftButton);
    }
    QTRY_COMPARE(visibleRows().size(), emptyDay ? 1 : 2);
    auto* field = visibleRows().constLast()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The placeholder starts fully selected, so the first key replaces it.
    QCOMPARE(field->selectedText(), QStringLiteral("New task"));
    if (clickIntoField) {
        // Where a click would put the caret after the text.
        const QPoint end(field->width() - 4, field->height() / 2);
        QTest::mouseClick(field, Qt::LeftButton, {}, end);
        QCOMPARE(field->selectedText(), QStringLiteral("New task"));
    }

    QTest::keyClicks(field, QStringLiteral("X"));
    // A single letter replaced the whole selected placeholder, and the record followed at once.
    QCOMPARE(visibleRows().constLast()->task()->text(), std::optional<QString>(QStringLiteral("X")));
    // Once typed in, a click places the caret as in any field.
    QTest::keyClicks(field, QStringLiteral("Y"));
    // Selects all, then clicks at the end. Now that the text is the user's, the click drops the
    // selection and leaves the caret after XY, at position 2.
    field->selectAll();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
    QCOMPARE(field->selectedText(), QString());
    QCOMPARE(field->cursorPosition(), 2);
}

void StatusViewTest::typingWritesEachLetterToTheRecord()
{
    openView();
    QTest::mouseClick(child("unicornButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 1);
    TaskView* row = visibleRows().constFirst();
    Task* task = row->task();
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // The entry field is drawn without a frame.
    QVERIFY(!field->hasFrame());

    // The click gives the field the focus; selectAll then makes the first key replace the
    // placeholder.
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    const QString words = QStringLiteral("Wrote report");
    // After each key, the record equals the text typed so far: Wrote after five keys, and the
    // whole two words after twelve.
    for (qsizetype i = 0; i < words.size(); ++i) {
        // toLatin1 gives the key character QTest sends; every character here is plain ASCII.
        QTest::keyClick(field, words.at(i).toLatin1());
        QCOMPARE(task->text(), std::optional<QString>(words.left(i + 1)));
    }
    QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace at the end removed the last letter from the record too.
    QCOMPARE(task->text(), std::optional<QString>(QStringLiteral("Wrote repor")));

    // Clearing the field makes the text absent, not an empty string; the row keeps an empty field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QVERIFY(!task->text().has_value());
    QCOMPARE(field->text(), QString());
    QVERIFY(row->isVisible());

    // Binned, it shows the empty text.
    QTest::mouseClick(row->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    // Bin mode is switched on directly, since the check is about what the binned row shows.
    m_view->setShowBin(true);
    QVERIFY(row->isVisible());
    // A binned row shows its text as a label, here empty for the absent text.
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("taskLabel"))->text(), QString());
    QVERIFY(!field->isVisible());
}

using FieldEdit = std::function<void(QLineEdit*)>;

namespace {

// Asks Qt's accessibility layer for the field's interface and its editable-text part, the route a
// screen reader or dictation tool takes. Returns null if either is missing.
QAccessibleEditableTextInterface* editableText(QLineEdit* field)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    return accessible ? accessible->editableTextInterface() : nullptr;
}

} // namespace

void StatusViewTest::everyWayTextReachesTheFieldReachesTheRecord_data()
{
    // Each edit starts from the field holding "New task".
    QTest::addColumn<FieldEdit>("edit");
    // The text that both the field and the record must hold after the edit.
    QTest::addColumn<QString>("expected");
    QTest::newRow("typing") << FieldEdit([](QLineEdit* field) {
        // Selected first, so the typed word replaces the placeholder.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Typed"));
    }) << "Typed";
    QTest::newRow("paste") << FieldEdit([](QLineEdit* field) {
        // The clipboard is filled before the paste, and the whole placeholder is selected, so the
        // paste replaces it.
        QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
        field->selectAll();
        QTest::keySequence(field, QKeySequence::Paste);
    }) << "Pasted";
    QTest::newRow("input method commit") << FieldEdit([](QLineEdit* field) {
        // The caret goes to the start, so the committed text lands in front of the placeholder;
        // the space at its end keeps the words apart.
        field->setCursorPosition(0);
        // A preedit event: text still being composed, shown in the field but not yet part of its
        // text.
        QInputMethodEvent composing(QStringLiteral("\u00e9"), {});
        QApplication::sendEvent(field, &composing);
        // An event with only a commit string ends the composing and inserts the committed text at
        // the caret; the preedit text is dropped.
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("\u00c9t\u00e9 "));
        QApplication::sendEvent(field, &committed);
    }) << "\u00c9t\u00e9 New task";
    QTest::newRow("undo") << FieldEdit([](QLineEdit* field) {
        // Typing at the end and then Undo; the row expects the undone text in the record, not just
        // in the field.
        field->setCursorPosition(field->text().size());
        QTest::keyClicks(field, QStringLiteral(" done"));
        QTest::keySequence(field, QKeySequence::Undo);
    }) << "New task";
    QTest::newRow("redo") << FieldEdit([](QLineEdit* field) {
        // The exclamation mark is typed, undone and redone, so the record must follow both steps.
        field->setCursorPosition(field->text().size());
        QTest::keyClicks(field, QStringLiteral("!"));
        QTest::keySequence(field, QKeySequence::Undo);
        QTest::keySequence(field, QKeySequence::Redo);
    }) << "New task!";
    QTest::newRow("accessible set") << FieldEdit([](QLineEdit* field) {
        // replaceText over the whole length swaps all of the text, the way a screen reader's
        // set-text does.
        editableText(field)->replaceText(0, int(field->text().size()), QStringLiteral("Dictated"));
    }) << "Dictated";
    QTest::newRow("accessible insert") << FieldEdit([](QLineEdit* field) {
        // Offset 4 is just after New and its space, so big and a space go in before task.
        editableText(field)->insertText(4, QStringLiteral("big "));
    }) << "New big task";
    // Deleting offsets 0 to 4 removes New and the space after it.
    QTest::newRow("accessible delete") << FieldEdit([](QLineEdit* field) { editableText(field)->deleteText(0, 4); })
                                       << "task";
    // Deleting the whole length leaves no text; the record must then be absent, not an empty
    // string.
    QTest::newRow("accessible delete all")
        << FieldEdit([](QLineEdit* field) { editableText(field)->deleteText(0, int(field->text().size())); })
        << QString();
}

// Whatever puts text into an entry's field, the record (and so the copied day and the store) has it too.
void StatusViewTest::everyWayTextReachesTheFieldReachesTheRecord()
{
    QFETCH(FieldEdit, edit);
    QFETCH(QString, expected);
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(child("unicornButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 1);
    Task* task = visibleRows().constFirst()->task();
    auto* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // Each data row needs the interface, and a missing one fails here rather than in the edit.
    QVERIFY(editableText(field));
    // Edits go to a focused field, as a user's would.
    field->setFocus();

    edit(field);
    QCOMPARE(field->text(), expected);
    // An empty expected text stands for an absent record.
    QCOMPARE(task->text(), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    // The copy button's click puts the record's text into the clipboard checked next.
    m_view->findChild<IconButton*>(QStringLiteral("copyButton"))->click();
    // An entry left empty is not copied.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             expected.isEmpty() ? QStringLiteral("Today:\n") : QStringLiteral("Today:\n- ") + expected);
}

// A screen reader tells rows apart: each field by its place, each button by the text it acts on, and by the
// place as well where two rows read the same. Names follow edits and binning.
void StatusViewTest::rowsAreNamedByPlaceAndText()
{
    // Four seeds, two of them with the same text and the last binned, so the day shows three rows.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("New task"));
    seed(DayKey::today(*m_clock), QStringLiteral("New task"));
    seed(DayKey::today(*m_clock), QStringLiteral("Read mail"), true);
    openView();
    // Collects the accessible name of one named child in every visible row, top to bottom.
    const auto names = [this](const char* objectName) {
        QStringList found;
        for (const TaskView* row : visibleRows())
            found << row->findChild<QWidget*>(QLatin1String(objectName))->accessibleName();
        return found;
    };
    // Fields are named by their place alone, counting from 1.
    QCOMPARE(names("taskText"), (QStringList{"Entry 1", "Entry 2", "Entry 3"}));
    // Only rows whose text repeats get their place added; the unique one does not.
    QCOMPARE(names("binTaskButton"),
             (QStringList{"Move \u201cWrote report\u201d to bin", "Move \u201cNew task\u201d (entry 2) to bin",
                          "Move \u201cNew task\u201d (entry 3) to bin"}));
    // The bin button's description gives the row's place and the number of visible rows; the
    // binned fourth entry is not counted.
    QCOMPARE(visibleRows().at(1)->findChild<QWidget*>(QStringLiteral("binTaskButton"))->accessibleDescription(),
             QStringLiteral("Entry 2 of 3"));

    // Typing makes the text unique again, and each name follows.
    auto* field = visibleRows().at(2)->findChild<QLineEdit*>(QStringLiteral("taskText"));
    field->setFocus();
    // end(false) moves the caret to the end without selecting, so the typed s is appended rather
    // than replacing the text.
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("s"));
    // Once the third row reads New tasks, no text repeats, and both former twins lose their place
    // in the name.
    QCOMPARE(names("binTaskButton"),
             (QStringList{"Move \u201cWrote report\u201d to bin", "Move \u201cNew task\u201d to bin",
                          "Move \u201cNew tasks\u201d to bin"}));

    // A long text is cut in the names, never through a character; the field keeps all of it.
    const QString longText = QString(78, QLatin1Char('x')) + QStringLiteral("\U0001F600 and more");
    // The long text holds 78 x's, then a character stored as a surrogate pair, then more. setText
    // passes all of it to the record unchanged.
    field->setText(longText);
    QCOMPARE(visibleRows().at(2)->task()->text(), std::optional<QString>(longText));
    // The name keeps only the 78 x's before the ellipsis: the cut falls before the surrogate pair
    // rather than between its two halves.
    QCOMPARE(visibleRows().at(2)->findChild<QWidget*>(QStringLiteral("binTaskButton"))->accessibleName(),
             QStringLiteral("Move \u201c") + QString(78, QLatin1Char('x')) + QStringLiteral("\u2026\u201d to bin"));

    // In the bin, the same image means for ever.
    m_view->setShowBin(true);
    // Only the binned entry shows in the bin, and its buttons name the delete and restore actions.
    QCOMPARE(names("deleteTaskButton"), QStringList{"Delete \u201cRead mail\u201d for ever"});
    QCOMPARE(names("restoreTaskButton"), QStringList{"Restore \u201cRead mail\u201d"});
}

// In a list longer than the view, a new entry's row scrolls into sight with the add button under it, and takes
// the focus with its text selected, so typing replaces "New task".
void StatusViewTest::addingInALongListFocusesTheNewRowInSight()
{
    // Seeded an hour apart: twenty fit in the day and are far more than the view holds.
    for (int i = 1; i <= 20; ++i)
        seed(DayKey::today(*m_clock), QStringLiteral("Entry number %1").arg(i));
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* area = child<QScrollArea>("taskList");
    // The list opens scrolled to the top.
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    // True only when the whole of the widget's rectangle, mapped into viewport coordinates, lies
    // inside the viewport; a partly covered widget counts as out of sight.
    const auto inSight = [area](const QWidget* widget) {
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(shown);
    };

    auto* add = child("addButton");
    // Keyboard focus on the add button, then Space, the way a keyboard user adds an entry.
    add->setFocus(Qt::TabFocusReason);
    QVERIFY(inSight(add));
    QTest::keyClick(add, Qt::Key_Space);
    // Twenty seeded rows plus the new one.
    QTRY_COMPARE(visibleRows().size(), 21);
    TaskView* added = visibleRows().constLast();
    auto* field = added->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The new row and the add button must both fit in the viewport at once, once scrolling
    // settles.
    QTRY_VERIFY(inSight(added) && inSight(add));
    // The placeholder is selected, so these keys replace it.
    QTest::keyClicks(field, QStringLiteral("Last one"));
    QCOMPARE(added->task()->text(), std::optional<QString>(QStringLiteral("Last one")));

    // Tabbing back to the top brings the focused row into sight again.
    auto* first = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // With twenty-one rows and the view scrolled to the bottom, the first field is out of sight.
    QVERIFY(!inSight(first));
    // Focus given with the back-tab reason, the one Shift+Tab from below gives.
    first->setFocus(Qt::BacktabFocusReason);
    QTRY_VERIFY(inSight(first));
}

// Entries that arrive without the user's doing (a pull) are announced; the user's own new entry is not.
void StatusViewTest::entriesAPullAddsAreAnnounced()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    // The announcer is a hidden widget whose accessible role is Notification; it is shown, with
    // its text, when news comes.
    auto* announcer = m_view->findChild<QWidget*>(QStringLiteral("announcer"));
    QVERIFY(announcer);
    QVERIFY(!announcer->isVisible());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(accessible->role(), QAccessible::Notification);

    // The user's own add must not show the announcer.
    QTest::mouseClick(child("addButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 2);
    QVERIFY(!announcer->isVisible());

    // An event shaped as a pull delivers it: text, a label, and a time one hour into the day.
    EventData pulled;
    pulled.text = QStringLiteral("Merged a pull request");
    pulled.label = QStringLiteral("github-1");
    pulled.date = DayKey::today(*m_clock).localStart().addSecs(3600);
    // A copy that differs only in its label.
    EventData other = pulled;
    other.label = QStringLiteral("github-2");
    // Adds through the task list with the store's context, as a pull does, rather than through the
    // view's add controls.
    m_store->taskList()->add({pulled, other}, m_store->context());
    QTRY_COMPARE(visibleRows().size(), 4);
    QVERIFY(announcer->isVisible());
    // The announcement counts the batch: two events, two entries.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("2 entries added"));

    EventData third = pulled;
    third.label = QStringLiteral("github-3");
    // A later batch of one replaces the text with the singular form.
    m_store->taskList()->add({third}, m_store->context());
    QTRY_COMPARE(visibleRows().size(), 5);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("1 entry added"));

    // Another day's entries are that day, not news.
    m_store->changeDate(DayKey(today.addDays(-1)));
    QTRY_COMPARE(visibleRows().size(), 0);
    // Hidden by hand, so the check below can tell whether reloading today shows it again.
    announcer->hide();
    m_store->changeDate(DayKey::today(*m_clock));
    QTRY_COMPARE(visibleRows().size(), 5);
    // Coming back to today reloads its five entries without announcing them.
    QVERIFY(!announcer->isVisible());
}

// Return in an entry's field neither presses a default button of the window nor adds or changes anything.
// Enter in an entry ends it and starts a new one right below it, ready to be typed over; it never presses a
// default button elsewhere in the window.
void StatusViewTest::enterStartsTheNextEntryBelow()
{
    // Two entries, so the new ones can be seen to go between them.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("Sent invoices"));
    // A dialog with a default button. In a QDialog, Return normally presses that button, so the
    // spies show whether key presses escape the entry field.
    auto* dialog = new QDialog;
    auto* okButton = new QPushButton(QStringLiteral("OK"), dialog);
    okButton->setDefault(true);
    // The dialog becomes the host, and the view goes into the layout that openView makes on it.
    openView(dialog);
    // The OK button goes below the view in that same layout.
    dialog->layout()->addWidget(okButton);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Both signals are counted to show that neither the button nor the dialog reacts.
    QSignalSpy accepted(dialog, &QDialog::accepted);
    QSignalSpy pressed(okButton, &QPushButton::clicked);

    auto* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    field->setFocus();
    // Return in the first row's field: the store grows to three entries, the new one right after
    // the first row.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(m_store->taskList()->items().size(), 3);
    // Row index 1 now holds the new entry, and its field takes the focus.
    auto* next = visibleRows().at(1)->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QTRY_COMPARE(QApplication::focusWidget(), next);
    // The new entry's placeholder is selected, so the typing replaces it.
    QTest::keyClicks(next, QStringLiteral("Called the bank"));
    // The keypad Enter in that row adds one more entry after it, at index 2.
    QTest::keyClick(next, Qt::Key_Enter);
    QTRY_COMPARE(m_store->taskList()->items().size(), 4);
    QTRY_COMPARE(QApplication::focusWidget(), visibleRows().at(2)->findChild<QLineEdit*>(QStringLiteral("taskText")));

    QStringList shown;
    for (const TaskView* row : visibleRows())
        shown << row->task()->text().value_or(QString());
    // Both new entries sit between the two seeded ones; the second still holds the placeholder.
    QCOMPARE(shown, (QStringList{"Wrote report", "Called the bank", "New task", "Sent invoices"}));
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(accepted.count(), 0);
    // The dialog is still open, since neither key was taken as acceptance.
    QVERIFY(dialog->isVisible());
}

void StatusViewTest::theListTakesTheFocusReadyForTyping_data()
{
    // Texts seeded before the view opens.
    QTest::addColumn<QStringList>("entries");
    // The texts of all entries after typing, in list order.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty day: the first entry") << QStringList{} << QStringList{"Quick note"};
    // With entries present, the typing lands at the end of the last one, so a leading space keeps
    // the words apart.
    QTest::newRow("the end of the last entry")
        << QStringList{"Wrote report", "Sent invoices"} << QStringList{"Wrote report", "Sent invoices Quick note"};
}

// As the panel opens: the focus in the day's list, so that a note typed at once lands in an entry.
void StatusViewTest::theListTakesTheFocusReadyForTyping()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    for (const QString& text : std::as_const(entries))
        seed(DayKey::today(*m_clock), text);
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // focusList places the focus; the test then types into whatever widget holds it.
    m_view->focusList();
    QTest::keyClicks(QApplication::focusWidget(),
                     entries.isEmpty() ? QStringLiteral("Quick note") : QStringLiteral(" Quick note"));
    QStringList texts;
    // Polled, since on an empty day the first key must first create the entry.
    QTRY_COMPARE(m_store->taskList()->items().size(), expected.size());
    for (const Task* task : m_store->taskList()->items())
        texts << task->text().value_or(QString());
    QCOMPARE(texts, expected);
}

// Binning an entry deep in a long day: the view stays where it was, the focus goes to the next row's bin button
// (not into its text, where Ctrl+Z would undo that row's typing), and taking the bin back keeps the view too.
void StatusViewTest::binningKeepsTheViewAndFocusesTheNextRow()
{
    // Entries go straight into the context a minute apart: 300 minutes is five hours, well inside
    // the day, where seed's hour steps would run past it. One save replaces 300.
    const DayKey day = DayKey::today(*m_clock);
    for (int i = 1; i <= 300; ++i) {
        Task* task = m_container->context()->insertTask();
        task->setId(QUuid::createUuid());
        task->setText(QStringLiteral("Entry %1").arg(i));
        task->setDate(day.localStart().addSecs(60 * i));
    }
    QVERIFY(m_container->context()->save().isSuccess());
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Binning offers an undo through undoOffered; the spy keeps each offer.
    QSignalSpy offered(m_view, &StatusView::undoOffered);
    auto* area = child<QScrollArea>("taskList");
    // The last entry was typed in; the wheel then brought entry 156 into sight, the focus still down there.
    visibleRows().constLast()->findChild<QLineEdit*>(QStringLiteral("taskText"))->setFocus(Qt::MouseFocusReason);
    // A short wait lets the focus change settle before the scrolling.
    QTest::qWait(50);
    // Index 155 is the 156th row, Entry 156.
    TaskView* row = visibleRows().at(155);
    area->ensureWidgetVisible(row);
    QCoreApplication::processEvents();
    // The scroll position before binning, compared after the binning and after the undo.
    const int top = area->verticalScrollBar()->value();
    // Strictly between the ends, so a jump in either direction would show.
    QVERIFY(top > 0 && top < area->verticalScrollBar()->maximum());

    // Binning drops this row from the visible list, so index 155 then holds Entry 157.
    QTest::mouseClick(row->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The record is binned, while the row object itself stays alive.
    QTRY_VERIFY(row->task()->binned());
    // The focus sits on the bin button of the row that moved into the place, not in its text
    // field.
    QCOMPARE(QApplication::focusWidget(),
             visibleRows().at(155)->findChild<IconButton*>(QStringLiteral("binTaskButton")));
    QCOMPARE(visibleRows().at(155)->task()->text(), std::optional<QString>(QStringLiteral("Entry 157")));
    QTest::qWait(50); // the layout's queued turns, where the view used to jump
    QCOMPARE(area->verticalScrollBar()->value(), top);

    // Exactly one offer for the one binning.
    QCOMPARE(offered.size(), 1);
    // The offer's undo takes the binning back.
    offered.constFirst().constFirst().value<Undoable>().undo();
    QTest::qWait(50);
    QVERIFY(!row->task()->binned());
    // The same row object returns to the same place; it is not rebuilt.
    QCOMPARE(visibleRows().at(155), row);
    QCOMPARE(area->verticalScrollBar()->value(), top);
}

// A paste of several lines stays one entry, its line breaks shown, and the view offers an entry for each line.
void StatusViewTest::pastingLinesOffersAnEntryEach()
{
    // Two entries: the paste goes into the first, and the second stays below it.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("Sent invoices"));
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy offered(m_view, &StatusView::undoOffered);
    // qobject_cast yields null unless the field really is an EntryField.
    auto* field =
        qobject_cast<EntryField*>(visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText")));
    field->setFocus(Qt::MouseFocusReason);
    // Lines with both CRLF and LF breaks, a blank line and a trailing break.
    QGuiApplication::clipboard()->setText(QStringLiteral("Today:\r\n- Fixed the build\n\n- Answered mail\r\n"));
    // Ctrl+Z takes a paste back (the field's own edit); the offer then has nothing left to split.
    field->selectAll();
    // Ctrl+V with all of the text selected replaces it, and a paste of several lines makes one
    // offer.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(offered.size(), 1);
    // Ctrl+Z in the field undoes the paste itself.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("Wrote report"));
    // takeFirst empties the spy, so later counts start from zero. The stale offer's undo then
    // changes nothing: two entries remain, the first with its old text.
    offered.takeFirst().constFirst().value<Undoable>().undo();
    QCoreApplication::processEvents();
    QCOMPARE(m_store->taskList()->items().size(), 2);
    QCOMPARE(visibleRows().constFirst()->task()->text(), std::optional<QString>(QStringLiteral("Wrote report")));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Pasted again, the field shows each line break as a visible symbol. CRLF and LF each become
    // one break, the blank line gives two breaks in a row, and the trailing break is gone.
    QCOMPARE(field->text(), QStringLiteral("Today:\u21b5- Fixed the build\u21b5\u21b5- Answered mail"));
    const Task* pasted = visibleRows().constFirst()->task();
    // The record keeps real newline characters where the field shows the symbols.
    QCOMPARE(pasted->text(), std::optional<QString>(QStringLiteral("Today:\n- Fixed the build\n\n- Answered mail")));
    QCOMPARE(offered.size(), 1);
    const auto offer = offered.constFirst().constFirst().value<Undoable>();
    // Four lines, but the blank one makes no entry, so the offer is for three.
    QCOMPARE(offer.actionLabel, QStringLiteral("Add as 3 entries"));
    // A paste of one line offers nothing (the line break that ends it is no line); accepting takes the lines as
    // they are then.
    QGuiApplication::clipboard()->setText(QStringLiteral(" and more\n"));
    // A further paste of a single line with a trailing break makes no new offer; its text joins
    // the field at the caret.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(offered.size(), 1);

    // Accepting the offer splits the text as it is now. The leading list dashes go, the blank line
    // is skipped, and the later paste ends up in the third entry.
    offer.undo();
    QTRY_COMPARE(m_store->taskList()->items().size(), 4);
    QStringList texts;
    for (const Task* task : m_store->taskList()->items())
        texts << task->text().value_or(QString());
    // The seeded second entry stays after the three new ones.
    QCOMPARE(texts, (QStringList{"Today:", "Fixed the build", "Answered mail and more", "Sent invoices"}));
    // The focus goes with the new entries, nothing selected for a key to replace.
    auto* second = visibleRows().at(1)->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QTRY_COMPARE(QApplication::focusWidget(), second);
    QVERIFY(!second->hasSelectedText());
}

// "Today", "Yesterday" and a long date: the arrows stay where they are, and a title too long for its room is cut
// after a whole word.
void StatusViewTest::theDayStepsStayPutWhateverTheTitle()
{
    // The locale in force before, which the scope guard restores when the function returns, even
    // after a failed check, since the QCOMPARE and QVERIFY macros return early.
    const QLocale before;
    // British English fixes the date title's wording, and so its length, for the widths below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    openView();
    auto* previous = child<QToolButton>("previousDayButton");
    auto* title = child<DayTitleButton>("dayTitleButton");
    // Lets pending layout events run, then maps the previous-day button's top-left into window
    // coordinates.
    const auto arrowAt = [&] {
        QCoreApplication::processEvents();
        return previous->mapTo(m_window.get(), QPoint(0, 0));
    };
    // Where the arrow sits under the Today title.
    const QPoint place = arrowAt();
    m_store->changeDate(DayKey(today.addDays(-1)));
    QCOMPARE(title->text(), QStringLiteral("Yesterday"));
    QCOMPARE(arrowAt(), place);
    m_store->changeDate(DayKey(QDate(2026, 2, 25))); // "Wednesday, 25 February 2026"
    QCOMPARE(arrowAt(), place);
    QVERIFY(title->title().startsWith(QStringLiteral("Wednesday")));

    // At 600, 420 and 360 pixels wide, the title must end before the stepper starts.
    for (const int width : {600, 420, 360}) {
        m_window->resize(width, 500);
        // The arrow may move with the width, but must then stay at this place for every title.
        const QPoint moved = arrowAt();
        // The title's right edge lies left of the stepper's left edge, so the two never overlap.
        QVERIFY2(title->geometry().right() <
                     m_view->findChild<QWidget*>(QStringLiteral("dayStepper"))->geometry().left(),
                 qPrintable(title->text()));
        const QString shown = title->text();
        // A title cut for room ends with an ellipsis, and the rest of it is a prefix of the full
        // title. The full title goes on with a space or a comma right after that prefix, so no
        // word is split.
        if (shown != title->title()) {
            QVERIFY2(shown.endsWith(QStringLiteral("\u2026")), qPrintable(shown));
            QString start = shown.chopped(1);
            QVERIFY2(title->title().startsWith(start), qPrintable(shown));
            const QChar after = title->title().at(start.size());
            QVERIFY2(after == QLatin1Char(' ') || after == QLatin1Char(','), qPrintable(shown));
            // The tooltip keeps the full title.
            QVERIFY(title->toolTip().contains(title->title()));
        }
        // Switching between a short and a long title at this width leaves the arrow where it was.
        m_store->changeDate(DayKey(today));
        QCOMPARE(arrowAt(), moved);
        m_store->changeDate(DayKey(QDate(2026, 2, 25)));
    }
    // After the last and narrowest width, the long title is cut.
    QVERIFY(title->text().endsWith(QStringLiteral("\u2026")));
}

// A text longer than a line edit holds by default (32,767) goes through the field and the store whole: shown
// whole, typed at its end without losing the rest, saved and read back unchanged.
void StatusViewTest::longTextsAreNeverCut()
{
    QString text;
    // Appends numbered segments until there are at least 40,000 characters, then cuts to exactly
    // 40,000, more than QLineEdit's default maximum length of 32,767.
    while (text.size() < 40'000)
        text += QStringLiteral("Wrote report \u2713 %1; ").arg(text.size());
    text.truncate(40'000);
    seed(DayKey::today(*m_clock), text);
    openView();

    TaskView* row = visibleRows().constFirst();
    Task* task = row->task();
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // The field holds the whole text, not just the first 32,767 characters.
    QCOMPARE(field->text().size(), 40'000);
    QCOMPARE(field->text(), text);

    field->setFocus();
    // end(false) puts the caret after the last character without selecting.
    field->end(false);
    QTest::keyClick(field, Qt::Key_X);
    // 40,000 characters plus the typed x.
    QCOMPARE(task->text().value_or(QString()).size(), 40'001);
    QCOMPARE(task->text(), std::optional<QString>(text + QLatin1Char('x')));
    // Saved, then read through a second store opened on the same path.
    QVERIFY(m_container->context()->save().isSuccess());

    EntryStore reopened(QStringLiteral("Ledgerly"), m_container->storePath());
    QVERIFY(reopened.load().isSuccess());
    const Result<QList<Task*>> saved = reopened.context()->fetchTasks(DayKey::today(*m_clock));
    QVERIFY(saved.isSuccess());
    QCOMPARE(saved.value().size(), 1);
    QCOMPARE(saved.value().constFirst()->text(), std::optional<QString>(text + QLatin1Char('x')));
}

// A text too wide for its field shows its start, an ellipsis and a tooltip with the whole text
// while the field is not focused; a short text shows unaltered.
void StatusViewTest::longTextsShowTheirStartWhenNotEdited()
{
    const QString text = QStringLiteral("Reviewed the quarterly budget with finance and agreed the travel, hiring and "
                                        "hardware lines for the next two quarters, then wrote it all up for the board");
    seed(DayKey::today(*m_clock), text);
    seed(DayKey::today(*m_clock), QStringLiteral("Short"));
    openView();
    // Row 0 holds the long text, seeded first.
    auto* field = qobject_cast<EntryField*>(visibleRows().at(0)->findChild<QLineEdit*>(QStringLiteral("taskText")));
    QVERIFY(field);
    // isElided reports that the shown text is shortened.
    QVERIFY(field->isElided());
    // The tooltip holds both the beginning and the end of the full text.
    QVERIFY2(field->toolTip().contains(QStringLiteral("Reviewed the quarterly")) &&
                 field->toolTip().contains(QStringLiteral("up for the board")),
             qPrintable(field->toolTip()));
    // The start is what shows, cut with an ellipsis; editing shows it all.
    QVERIFY2(field->shownText().startsWith(QStringLiteral("Reviewed the")), qPrintable(field->shownText()));
    QVERIFY(field->shownText().endsWith(QStringLiteral("\u2026")));
    QVERIFY(field->shownText().size() < text.size());
    // Focus needs the active window.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    field->setFocus();
    // With the focus, the full text shows for editing.
    QCOMPARE(field->shownText(), text);
    // The focus leaves again before the short row is checked.
    field->clearFocus();

    auto* shortField = visibleRows().at(1)->findChild<EntryField*>(QStringLiteral("taskText"));
    // A short text is not elided, has no tooltip and shows as it is.
    QVERIFY(!shortField->isElided());
    QCOMPARE(shortField->toolTip(), QString());
    QCOMPARE(shortField->shownText(), QStringLiteral("Short"));
}

void StatusViewTest::binRestoreAndDelete()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("Sent invoices"));
    seed(DayKey::today(*m_clock), QStringLiteral("Read mail"));
    openView();
    // Counts changes of the view's bin mode.
    QSignalSpy showBinChanges(m_view, &StatusView::showBinChanged);
    QCOMPARE(visibleRows().size(), 3);

    // Binning hides the row from the day at once and fills the bin.
    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    // The binned entry left the day's rows at once.
    QCOMPARE(visibleRows().size(), 2);
    // With something in the bin, the bin button is active and coloured.
    QVERIFY(child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump Colour"));

    // The bin: its own header, only binned entries, no add button and no bottom row.
    QTest::mouseClick(child("binButton"), Qt::LeftButton);
    // The click switched the view into bin mode and signalled it once.
    QVERIFY(m_view->showBin());
    QCOMPARE(showBinChanges.count(), 1);
    QVERIFY(child<QLabel>("binTitle")->isVisible());
    QCOMPARE(child<QLabel>("binTitle")->text(), QStringLiteral("Bin"));
    // In bin mode the day title, the bin, pull and add buttons and the footer give way to the bin
    // title.
    QVERIFY(!child<QPushButton>("dayTitleButton")->isVisible());
    QVERIFY(!child("binButton")->isVisible());
    QVERIFY(!child("pullButton")->isVisible());
    QVERIFY(!child("addButton")->isVisible());
    QVERIFY(!child<QWidget>("statusFooter")->isVisible());
    // Only the one binned entry has a row in the bin.
    QCOMPARE(visibleRows().size(), 1);
    TaskView* binned = visibleRows().constFirst();
    // Its text shows as a label; the editable field and the bin button are hidden.
    QCOMPARE(binned->findChild<QLabel*>(QStringLiteral("taskLabel"))->text(), QStringLiteral("Wrote report"));
    QVERIFY(!binned->findChild<QLineEdit*>(QStringLiteral("taskText"))->isVisible());
    QVERIFY(!binned->findChild<IconButton*>(QStringLiteral("binTaskButton"))->isVisible());

    // Restoring the only binned entry leaves the bin.
    QTest::mouseClick(binned->findChild<IconButton*>(QStringLiteral("restoreTaskButton")), Qt::LeftButton);
    // Restoring the last binned entry leaves bin mode by itself and signals false.
    QVERIFY(!m_view->showBin());
    QCOMPARE(showBinChanges.count(), 2);
    QCOMPARE(showBinChanges.last().constFirst().toBool(), false);
    // All three entries are back in the day.
    QCOMPARE(visibleRows().size(), 3);
    // With the bin empty, its button is inactive and plain again.
    QVERIFY(!child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump"));

    // Two in the bin; deleting one stays in the bin, deleting the last leaves it.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    m_view->setShowBin(true); // as the root view's binding would
    // Two entries are in the bin, binned by clicking the first row twice, since after the first
    // click the next row moves to index 0.
    QCOMPARE(visibleRows().size(), 2);
    // Deleting one of two stays in bin mode.
    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("deleteTaskButton")), Qt::LeftButton);
    QVERIFY(m_view->showBin());
    QCOMPARE(visibleRows().size(), 1);
    // Polled, since the task list may drop the deleted task only after queued events.
    QTRY_COMPARE(m_store->taskList()->items().size(), 2);

    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("deleteTaskButton")), Qt::LeftButton);
    // Deleting the last binned entry leaves bin mode.
    QVERIFY(!m_view->showBin());
    QTRY_COMPARE(m_store->taskList()->items().size(), 1);
    QCOMPARE(visibleRows().size(), 1);
    QCOMPARE(visibleRows().constFirst()->task()->text(), std::optional<QString>(QStringLiteral("Read mail")));
    QVERIFY(!child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump"));
    // Back in the day view, the footer shows again.
    QVERIFY(child<QWidget>("statusFooter")->isVisible());

    // Gone for good once saved.
    QVERIFY(m_container->context()->save().isSuccess());
    // Reopened after the save, only the entry that was never binned remains.
    EntryStore reopened(QStringLiteral("Ledgerly"));
    QVERIFY(reopened.load().isSuccess());
    const QList<Task*> stored = reopened.context()->fetchTasks(DayKey::today(*m_clock)).value();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst()->text(), std::optional<QString>(QStringLiteral("Read mail")));
}

// Binned entries alone leave the day looking empty, yet the bin holds them and copy stays active.
void StatusViewTest::allBinnedShowsTheUnicornAndAFullBin()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"), true);
    seed(DayKey::today(*m_clock), QStringLiteral("Sent invoices"), true);
    openView();
    QVERIFY(child("unicornButton")->isVisible());
    QVERIFY(visibleRows().isEmpty());
    QVERIFY(child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump Colour"));
    QVERIFY(child("copyButton")->isEnabled());

    // In the bin, both binned entries show and the picture goes.
    QTest::mouseClick(child("binButton"), Qt::LeftButton);
    QVERIFY(!child("unicornButton")->isVisible());
    QCOMPARE(visibleRows().size(), 2);
}

void StatusViewTest::copyPutsTheDayOnTheClipboard_data()
{
    // Texts seeded for today in order, each binned or not by the flag at the same index.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("binned");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("note");
    // The binned middle entry is left out of both the plain text and the HTML.
    QTest::newRow("binned entries left out")
        << QStringList{"Wrote report", "Read mail", "Sent invoices"} << QList<bool>{false, true, false}
        << "Today:\n- Wrote report\n- Sent invoices"
        << "<meta charset=\"utf-8\"><h2 dir=\"auto\">Today</h2>\n<ul>\n<li dir=\"auto\">Wrote report</li>\n"
           "<li dir=\"auto\">Sent invoices</li>\n</ul>"
        << "Copied 2 entries";
    // When all are binned, the plain text is only the heading line, the HTML only the heading, and
    // the note says there are no entries.
    QTest::newRow("all binned") << QStringList{"Read mail"} << QList<bool>{true} << "Today:\n"
                                << "<meta charset=\"utf-8\"><h2 dir=\"auto\">Today</h2>"
                                << "Copied the day (no entries)";
    // Markup in the text is kept as it is in the plain text and escaped in the HTML.
    QTest::newRow("markup is text") << QStringList{"<b>bold</b> & co"} << QList<bool>{false}
                                    << "Today:\n- <b>bold</b> & co"
                                    << "<meta charset=\"utf-8\"><h2 dir=\"auto\">Today</h2>\n<ul>\n"
                                       "<li dir=\"auto\">&lt;b&gt;bold&lt;/b&gt; &amp; co</li>\n</ul>"
                                    << "Copied 1 entry";
}

void StatusViewTest::copyPutsTheDayOnTheClipboard()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, binned);
    QFETCH(QString, expected);
    QFETCH(QString, html);
    QFETCH(QString, note);
    for (qsizetype i = 0; i < texts.size(); ++i)
        seed(DayKey::today(*m_clock), texts.at(i), binned.at(i));
    openView();
    // Preset text, so a copy that wrote nothing would leave it there and fail the check.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    // Counts the notes the view emits after an action.
    QSignalSpy noted(m_view, &StatusView::noted);

    QTest::mouseClick(child("copyButton"), Qt::LeftButton);
    QCOMPARE(noted.size(), 1);
    QCOMPARE(noted.constFirst().constFirst().toString(), note);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    // Exactly plain text and HTML, in that order.
    QCOMPARE(data->formats(), (QStringList{"text/plain", "text/html"}));
    QCOMPARE(data->html(), html);
}

// Reads the clipboard the way an outside program does, which needs an X server and xclip.
void StatusViewTest::copiesReachOtherApplications()
{
    // What another X client sees: run under Xvfb with QT_QPA_PLATFORM=xcb (skipped offscreen).
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    // Without xclip the test is skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QSKIP("needs xclip");
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote <report> & more"));
    openView();
    QTest::mouseClick(child("copyButton"), Qt::LeftButton);

    // The clipboard answers from this event loop, so xclip runs while the loop turns.
    const auto ask = [](const QString& target) {
        // Runs xclip to print the clipboard in the given target format.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
        if (!xclip.waitForStarted())
            return QByteArray("xclip did not start");
        // Ten seconds at most, running events in 20 ms slices until xclip exits; the deadline
        // keeps a stuck xclip from hanging the run.
        QDeadlineTimer deadline(10000);
        while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Whatever xclip printed, which is empty if it printed nothing before the deadline.
        return xclip.readAllStandardOutput();
    };
    // TARGETS asks for the list of formats on offer, which is printed to help when the checks
    // below fail.
    const QByteArray targets = ask(QStringLiteral("TARGETS"));
    qInfo("TARGETS: %s", targets.simplified().constData());
    QVERIFY2(targets.contains("text/html"), targets.constData());
    // Plain text may be offered as text/plain or as UTF8_STRING.
    QVERIFY2(targets.contains("text/plain") || targets.contains("UTF8_STRING"), targets.constData());
    // UTF8_STRING returns the plain copy with the markup characters unchanged.
    QCOMPARE(QString::fromUtf8(ask(QStringLiteral("UTF8_STRING"))), QStringLiteral("Today:\n- Wrote <report> & more"));
    // The HTML copy escapes those characters.
    QVERIFY2(ask(QStringLiteral("text/html")).contains("<li dir=\"auto\">Wrote &lt;report&gt; &amp; more</li>"),
             "the HTML copy");
}

void StatusViewTest::copyMenuOffersMarkdownAndTheWeek_data()
{
    // The locale sets the day the week starts on and how days are written.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("yesterday");

    // Today is Thursday 2026-03-05. Entries on Sunday 1 March, Monday 2, a binned one on Tuesday 3,
    // Wednesday 4 (yesterday) and today, and one on Monday 9 in the next week. A week is pasted elsewhere:
    // every day is named by its date, and the note names the days copied.
    const QString fromMonday = QStringLiteral("Monday, 2 March 2026:\n- Planned the quarter\n\n"
                                              "Wednesday, 4 March 2026:\n- Fixed the *build*\n\n"
                                              "Thursday, 5 March 2026:\n- Wrote report (edited)\n- مراجعة الميزانية");
    // A British week starts on Monday, so the Sunday entry stays out. The binned Tuesday and the
    // empty days are left out, and today's unsaved edit is copied as it shows.
    QTest::newRow("week from Monday") << QLocale(QLocale::English, QLocale::UnitedKingdom) << fromMonday
                                      << QStringLiteral("Copied 2\u20135 March")
                                      << QStringLiteral("Wednesday, 4 March 2026");
    // An American week starts on Sunday, so the Sunday entry is in and the note starts a day
    // earlier.
    QTest::newRow("week from Sunday") << QLocale(QLocale::English, QLocale::UnitedStates)
                                      << QStringLiteral(
                                             "Sunday, March 1, 2026:\n- Weekend reading\n\n"
                                             "Monday, March 2, 2026:\n- Planned the quarter\n\n"
                                             "Wednesday, March 4, 2026:\n- Fixed the *build*\n\n"
                                             "Thursday, March 5, 2026:\n- Wrote report (edited)\n- مراجعة الميزانية")
                                      << QStringLiteral("Copied 1\u20135 March")
                                      << QStringLiteral("Wednesday, March 4, 2026");
}

void StatusViewTest::copyMenuOffersMarkdownAndTheWeek()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, week);
    QFETCH(QString, note);
    QFETCH(QString, yesterday);
    const QLocale before;
    QLocale::setDefault(locale);
    // The guard puts the old locale back however the test ends.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });

    // Offsets from the fixed Thursday: four back is the Sunday, three the Monday, two the binned
    // Tuesday, one the Wednesday. Four ahead is the next Monday, outside the week.
    seed(DayKey(today.addDays(-4)), QStringLiteral("Weekend reading"));
    seed(DayKey(today.addDays(-3)), QStringLiteral("Planned the quarter"));
    seed(DayKey(today.addDays(-2)), QStringLiteral("Only binned"), true);
    seed(DayKey(today.addDays(-1)), QStringLiteral("Fixed the *build*"));
    // Kept so that it can be edited after the view opens.
    Task* edited = seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("مراجعة الميزانية"));
    seed(DayKey(today.addDays(4)), QStringLiteral("Next week"));
    openView();
    // An edit not saved yet is copied as it shows.
    edited->setText(QStringLiteral("Wrote report (edited)"));

    // The menu key on the focused copy button opens the menu, as a right click does.
    IconButton* copy = child("copyButton");
    // A context-menu event with the keyboard reason, sent to the copy button at its centre, as the
    // menu key sends it.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, copy->rect().center(),
                              copy->mapToGlobal(copy->rect().center()));
    QApplication::sendEvent(copy, &menuKey);
    // The menu is a named child of the view, so it can be found whether or not it is shown.
    auto* menu = m_view->findChild<QMenu*>(QStringLiteral("copyMenu"));
    QVERIFY(menu);
    // Polled, since the menu may show only after queued events.
    QTRY_VERIFY(menu->isVisible());
    QStringList items;
    for (const QAction* action : menu->actions())
        items << action->text();
    QCOMPARE(items, (QStringList{"Copy as Markdown", "Copy this week"}));

    QSignalSpy noted(m_view, &StatusView::noted);
    // Only the menu's direct children are searched for the action.
    menu->findChild<QAction*>(QStringLiteral("copyMarkdownAction"), Qt::FindDirectChildrenOnly)->trigger();
    // A level-two heading, a blank line, then one bullet per entry.
    const QString markdown = QStringLiteral("## Today\n\n- Wrote report (edited)\n- مراجعة الميزانية");
    QCOMPARE(QGuiApplication::clipboard()->text(), markdown);
    // Plain text plus a Markdown type carrying the same text.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), (QStringList{"text/plain", "text/markdown"}));
    QCOMPARE(QString::fromUtf8(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/markdown"))),
             markdown);

    QAction* weekAction = menu->findChild<QAction*>(QStringLiteral("copyWeekAction"), Qt::FindDirectChildrenOnly);
    // The week action is active, since the week has entries.
    QVERIFY(weekAction->isEnabled());
    weekAction->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), week);
    // Two notes: the Markdown copy counted today's two entries, and the week copy named its days.
    QCOMPARE(noted.size(), 2);
    QCOMPARE(noted.at(0).constFirst().toString(), QStringLiteral("Copied 2 entries"));
    QCOMPARE(noted.at(1).constFirst().toString(), note);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->formats(), (QStringList{"text/plain", "text/html"}));
    // Yesterday appears in the HTML with its full date as heading and its one entry.
    QVERIFY2(data->html().contains(QStringLiteral("<h2 dir=\"auto\">") + yesterday +
                                   QStringLiteral("</h2>\n<ul>\n<li dir=\"auto\">Fixed the *build*</li>\n</ul>")),
             qPrintable(data->html()));
    // Neither the binned entry nor the next week's entry is copied.
    QVERIFY(!data->html().contains(QStringLiteral("Only binned")));
    QVERIFY(!data->html().contains(QStringLiteral("Next week")));
    // When LEDGERLY_SHOTS names a directory, screenshots of the window and of the open menu are
    // saved there; otherwise none are taken.
    if (const QByteArray shots = qgetenv("LEDGERLY_SHOTS"); !shots.isEmpty()) {
        menu->popup(copy->mapToGlobal(copy->rect().center()));
        QTRY_VERIFY(menu->isVisible());
        m_window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/status-view.png"));
        menu->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/copy-menu.png"));
    }
    // Copying another day's week did not change the shown day.
    QCOMPARE(m_store->date(), DayKey::today(*m_clock));
}

void StatusViewTest::weekNotesNameTheirDays_data()
{
    // The first and last day of a range; the name depends on which parts of the date they share.
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("name");
    // Same month: the two day numbers joined by a dash, with the month once. One day: just that
    // day. Different months: each side names its month. Different years: each side names its year
    // too.
    QTest::newRow("one month") << QDate(2026, 12, 7) << QDate(2026, 12, 11) << QStringLiteral("7\u201311 December");
    QTest::newRow("one day") << QDate(2026, 12, 9) << QDate(2026, 12, 9) << QStringLiteral("9 December");
    QTest::newRow("two months") << QDate(2026, 11, 30) << QDate(2026, 12, 4)
                                << QStringLiteral("30 November \u2013 4 December");
    QTest::newRow("two years") << QDate(2026, 12, 28) << QDate(2027, 1, 1)
                               << QStringLiteral("28 December 2026 \u2013 1 January 2027");
}

void StatusViewTest::weekNotesNameTheirDays()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, name);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    // rangeName is static and needs no view.
    QCOMPARE(DayCopier::rangeName(DayRange(first, last)), name);
}

// A pulled entry's row names where it came from; an entry added by hand says nothing.
void StatusViewTest::rowsNameTheSourceOfPulledEntries()
{
    // An entry made by hand, so the first row names no source.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    EventData github;
    github.text = QStringLiteral("Merged a pull request");
    // A label that starts with a service name and a parenthesis.
    github.label = QStringLiteral("GitHub(PullRequestEvent#1)");
    github.date = DayKey::today(*m_clock).localStart().addSecs(3600 * 3);
    EventData git = github;
    git.text = QStringLiteral("Committed the fix");
    // A plain hexadecimal label with an origin set; the row's tip names the source with that
    // origin in parentheses.
    git.label = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    git.origin = QStringLiteral("ledgerly");
    // One minute after the first, so the rows keep this order.
    git.date = github.date.addSecs(60);
    m_store->taskList()->add({github, git}, m_store->context());
    QTRY_COMPARE(visibleRows().size(), 3);
    QStringList tips;
    for (const TaskView* row : visibleRows())
        tips << row->toolTip();
    // Tooltips in row order: empty for the seed, then one for each source.
    QCOMPARE(tips, (QStringList{QString(), QStringLiteral("From GitHub"), QStringLiteral("From Git (ledgerly)")}));
}

void StatusViewTest::calendarByMouse()
{
    seed(DayKey(today.addDays(-1)), QStringLiteral("Reviewed the budget"));
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    auto* calendar = m_view->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
    QVERIFY(calendar);

    // A click on the day title opens the calendar.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // The calendar cannot go past today and opens on the shown day.
    QCOMPARE(calendar->maximumDate(), today);
    QCOMPARE(calendar->selectedDate(), today);

    // Tomorrow cannot be chosen.
    clickDay(today.day() + 1);
    // The click on tomorrow neither closed the calendar nor changed the day, since QCalendarWidget
    // ignores dates beyond its maximum.
    QVERIFY(m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today));

    // Picking yesterday by its day of the month closes the calendar and changes the day.
    clickDay(today.day() - 1);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today.addDays(-1)));
    QCOMPARE(child<QPushButton>("dayTitleButton")->text(), QStringLiteral("Yesterday"));
    QCOMPARE(visibleRows().size(), 1);
    QCOMPARE(visibleRows().constFirst()->task()->text(), std::optional<QString>(QStringLiteral("Reviewed the budget")));
}

void StatusViewTest::calendarByKeyboard()
{
    openView();
    auto* calendar = m_view->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
    // The calendar's internal grid takes the arrow keys.
    auto* grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));

    // Past today the selection does not move, so Return keeps today.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // Right from today would pass the maximum date, so the selection stays on today.
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(calendar->selectedDate(), today);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today));

    // Three days back: a date title and an empty day.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // Three Left presses move the selection three days back.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today.addDays(-3)));
    // Days before yesterday are titled with the locale's long date format.
    QCOMPARE(child<QPushButton>("dayTitleButton")->text(), QLocale().toString(today.addDays(-3), QLocale::LongFormat));
    // Nothing was seeded, so the empty day's picture shows.
    QVERIFY(child("unicornButton")->isVisible());

    // It opens on the shown day.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // Reopened, it selects the shown day, not today.
    QCOMPARE(calendar->selectedDate(), today.addDays(-3));

    // Escape closes it and changes nothing, however far the selection had moved.
    QTest::keyClick(grid, Qt::Key_Left);
    // Escape after the selection moved leaves the day as it was.
    QTest::keyClick(grid, Qt::Key_Escape);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today.addDays(-3)));
}

// Days with an entry out of the bin carry a mark, on every page the calendar turns to; an entry added since
// the last opening is marked at the next.
void StatusViewTest::calendarMarksDaysWithEntries()
{
    // An entry yesterday, a binned one two days back, and one a month back.
    seed(DayKey(today.addDays(-1)), QStringLiteral("Reviewed the budget"));
    seed(DayKey(today.addDays(-2)), QStringLiteral("Only in the bin"), true);
    seed(DayKey(today.addMonths(-1)), QStringLiteral("Last month"));
    openView();
    auto* calendar = m_view->findChild<DayCalendar*>(QStringLiteral("calendar"));
    QVERIFY(calendar);

    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // Yesterday is marked; the binned-only day and today are not.
    QVERIFY(calendar->isMarked(today.addDays(-1)));
    QVERIFY(!calendar->isMarked(today.addDays(-2)));
    QVERIFY(!calendar->isMarked(today));
    // Marked days are drawn bold.
    QCOMPARE(calendar->dateTextFormat(today.addDays(-1)).fontWeight(), int(QFont::Bold));

    // Turning to the previous month marks that month's days too.
    calendar->showPreviousMonth();
    QVERIFY(calendar->isMarked(today.addMonths(-1)));
    // Escape in the grid closes the calendar.
    QTest::keyClick(calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")), Qt::Key_Escape);
    QTRY_VERIFY(!m_view->isCalendarShown());

    QTest::mouseClick(child("unicornButton"), Qt::LeftButton); // today's first entry, not saved yet
    QTRY_COMPARE(visibleRows().size(), 1);
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    // The new, unsaved entry marks today at the next opening.
    QVERIFY(calendar->isMarked(today));
}

void StatusViewTest::dayStepsNeverPassToday_data()
{
    // Whether steps are taken with the buttons or with Alt keys sent to the focused entry field.
    QTest::addColumn<bool>("byKeys");
    QTest::newRow("buttons") << false;
    QTest::newRow("Alt+Left, Alt+Right, Alt+Home while typing in an entry") << true;
}

// Back a day at a time, forward again up to today and no further, and straight back to today.
void StatusViewTest::dayStepsNeverPassToday()
{
    QFETCH(bool, byKeys);
    seed(DayKey(today.addDays(-1)), QStringLiteral("Reviewed the budget"));
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* previous = child<QToolButton>("previousDayButton");
    auto* next = child<QToolButton>("nextDayButton");
    auto* toToday = child<QToolButton>("todayButton");
    auto* title = child<QPushButton>("dayTitleButton");

    // The entry field takes the focus first, so the key rows show that the shortcuts work while
    // typing.
    QWidget* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    field->setFocus(Qt::MouseFocusReason);
    // Sends the Alt key to whatever has the focus, or clicks the button.
    auto step = [&](QToolButton* button, Qt::Key key) {
        if (byKeys)
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        else
            QTest::mouseClick(button, Qt::LeftButton);
    };

    // On today, the next-day and today steps are inactive.
    QVERIFY(!next->isEnabled());
    QVERIFY(!toToday->isEnabled());
    // A step forward from today changes nothing.
    step(next, Qt::Key_Right);
    QCOMPARE(m_store->date(), DayKey(today));

    // One day back: yesterday with its one entry.
    step(previous, Qt::Key_Left);
    QCOMPARE(m_store->date(), DayKey(today.addDays(-1)));
    QCOMPARE(title->text(), QStringLiteral("Yesterday"));
    QCOMPARE(visibleRows().size(), 1);
    QCOMPARE(visibleRows().constFirst()->task()->text(), std::optional<QString>(QStringLiteral("Reviewed the budget")));
    // Away from today, both forward steps are active.
    QVERIFY(next->isEnabled() && toToday->isEnabled());

    step(previous, Qt::Key_Left);
    step(previous, Qt::Key_Left);
    // Two more steps back make three days back, titled with the long date.
    QCOMPARE(m_store->date(), DayKey(today.addDays(-3)));
    QCOMPARE(title->text(), QLocale().toString(today.addDays(-3), QLocale::LongFormat));

    // One step forward: two days back.
    step(next, Qt::Key_Right);
    QCOMPARE(m_store->date(), DayKey(today.addDays(-2)));
    // Today, by button or Alt+Home, straight from two days back; both forward steps are inactive
    // again.
    step(toToday, Qt::Key_Home);
    QCOMPARE(m_store->date(), DayKey(today));
    QCOMPARE(title->text(), QStringLiteral("Today"));
    QVERIFY(!next->isEnabled() && !toToday->isEnabled());
}

// Screen readers find the steps by name and press them; in the bin there is no day to step, by key either.
void StatusViewTest::dayStepsAreNamedAndRestInTheBin()
{
    // A binned entry, so that bin mode can be switched on later.
    seed(DayKey::today(*m_clock), QStringLiteral("Read mail"), true);
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // The object name and accessible name of each step button.
    const QList<std::pair<const char*, QString>> names{
        {"previousDayButton", QStringLiteral("Previous day")},
        {"nextDayButton", QStringLiteral("Next day")},
        {"todayButton", QStringLiteral("Today")},
    };
    for (const auto& [objectName, name] : names) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child<QToolButton>(objectName));
        QCOMPARE(accessible->text(QAccessible::Name), name);
        // Each one is a button to assistive tools.
        QCOMPARE(accessible->role(), QAccessible::Button);
    }
    // The tooltip names the shortcut.
    QVERIFY(child<QToolButton>("previousDayButton")->toolTip().contains(QStringLiteral("Alt+Left")));

    QAccessibleInterface* previous = QAccessible::queryAccessibleInterface(child<QToolButton>("previousDayButton"));
    // Presses through the accessible action, as a screen reader does.
    previous->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(m_store->date(), DayKey(today.addDays(-1)));
    QAccessibleInterface* toToday = QAccessible::queryAccessibleInterface(child<QToolButton>("todayButton"));
    toToday->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(m_store->date(), DayKey(today));

    // In bin mode the steps are hidden, and Alt+Left changes nothing.
    m_view->setShowBin(true);
    QVERIFY(!child<QToolButton>("previousDayButton")->isVisible());
    QTest::keyClick(m_view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(m_store->date(), DayKey(today));
}

// While a pull runs the button shows the inactive image, turns, and cannot start another pull.
void StatusViewTest::pullButtonSpinsWhilePulling()
{
    openView();
    IconButton* pull = child("pullButton");
    // Counts changes of the store's pulling state.
    QSignalSpy pulling(m_store.get(), &TaskStore::isPullingChanged);

    // A click starts a pull: the button goes inactive and shows the plain image.
    QTest::mouseClick(pull, Qt::LeftButton);
    QVERIFY(m_store->isPulling());
    QVERIFY(!pull->isEnabled());
    QCOMPARE(pull->imageName(), QStringLiteral("Sync"));
    // A second click on the inactive button is ignored, so the pulling state changed only once.
    QTest::mouseClick(pull, Qt::LeftButton);
    QCOMPARE(pulling.count(), 1);

    // The pull stays up until the clock has moved a second on.
    QTRY_VERIFY(pull->rotation() > 0);
    // The rotation grows over time while the pull runs.
    const qreal earlier = pull->rotation();
    QTRY_VERIFY(pull->rotation() > earlier);
    // One call waits on the manual clock while the pull is still running.
    QTRY_COMPARE(m_clock->pendingCalls(), 1);
    QVERIFY(m_store->isPulling());

    // Moving the clock on one second ends the pull at once, without the event loop.
    m_clock->advanceSecs(1);
    QVERIFY(!m_store->isPulling());
    QVERIFY(pull->isEnabled());
    QCOMPARE(pull->imageName(), QStringLiteral("Sync Colour"));
    // The button returns to its resting angle; polled, because the turning may stop only after
    // queued events.
    QTRY_COMPARE(pull->rotation(), 0.0);
}

void StatusViewTest::pullButtonWaitsForAConnectedService()
{
    // No source is connected before the view opens.
    m_sources.connected.clear();
    openView();
    IconButton* pull = child("pullButton");
    // Pulling is off; the tooltip and accessible description say why, while the accessible name
    // keeps naming the action.
    QVERIFY(!pull->isEnabled());
    QCOMPARE(pull->toolTip(), QStringLiteral("Connect a service under Integrations"));
    QCOMPARE(pull->accessibleName(), QStringLiteral("Pull activity"));
    QCOMPARE(pull->accessibleDescription(), QStringLiteral("Connect a service under Integrations"));
    // The click starts no pull.
    QTest::mouseClick(pull, Qt::LeftButton);
    QVERIFY(!m_store->isPulling());

    // Connected in the Integrations tab: the day view, shown again, can pull.
    m_sources.connected = {&m_quiet};
    // Hiding and showing the view again makes it check the sources once more.
    m_view->hide();
    m_view->show();
    QVERIFY(pull->isEnabled());
    QCOMPARE(pull->toolTip(), QStringLiteral("Pull activity"));
    // The description is cleared once pulling is possible.
    QCOMPARE(pull->accessibleDescription(), QString());
    QTest::mouseClick(pull, Qt::LeftButton);
    QVERIFY(m_store->isPulling());
}

// Tab walks the controls in reading order, rows added later included; disabled and hidden ones are skipped.
void StatusViewTest::tabFollowsReadingOrder()
{
    // A binned entry, whose hidden row the tab order must skip.
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    seed(DayKey::today(*m_clock), QStringLiteral("Read mail"), true);
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // A row added now joins the tab order among the others.
    QTest::mouseClick(child("addButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 2);

    // The controls in reading order: the header, then each row's field and bin button, then the
    // add and copy buttons.
    const QList<QWidget*> expected{
        child<QPushButton>("dayTitleButton"),
        child<QToolButton>("previousDayButton"), // next day and today rest while today is shown
        child("searchButton"),
        child("binButton"),
        child("pullButton"),
        visibleRows().at(0)->findChild<QLineEdit*>(QStringLiteral("taskText")),
        visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")),
        visibleRows().at(1)->findChild<QLineEdit*>(QStringLiteral("taskText")),
        visibleRows().at(1)->findChild<IconButton*>(QStringLiteral("binTaskButton")),
        child("addButton"),
        child("copyButton"),
    };
    // Starts from the day title, with the tab reason.
    expected.constFirst()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), expected.constFirst());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Object names are compared first, so a failure names the widget reached; then the
        // pointers, since rows share names.
        QCOMPARE(QApplication::focusWidget()->objectName(), expected.at(i)->objectName());
        QCOMPARE(QApplication::focusWidget(), expected.at(i));
    }
}

void StatusViewTest::searchFindsAndOpensDays_data()
{
    // How the found day is opened.
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter in the field opens the first") << "enter";
    QTest::newRow("a click on a result") << "click";
    QTest::newRow("down to a result, then Enter") << "keys";
}

// Ctrl+F, words typed (accents folded, the last word a prefix), the results newest first with their days,
// and the chosen day opens.
void StatusViewTest::searchFindsAndOpensDays()
{
    QFETCH(QString, how);
    // Accented words nine days back, a plain match yesterday, a binned match yesterday, and an
    // unrelated entry today.
    seed(DayKey(today.addDays(-9)), QStringLiteral("Café with the résumé team"));
    seed(DayKey(today.addDays(-1)), QStringLiteral("Reviewed the cafe menu"));
    seed(DayKey(today.addDays(-1)), QStringLiteral("Binned cafe"), true);
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // Ctrl+F on the view opens search, hides the picture and focuses the search field.
    QTest::keyClick(m_view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(m_view->isSearching());
    auto* field = m_view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    auto* results = m_view->findChild<QListWidget*>(QStringLiteral("searchResults"));
    QVERIFY(field && results);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(results->isVisible());
    QVERIFY(!child("unicornButton")->isVisible());

    // Upper-case CAFE matches both the plain and the accented word, while the binned entry is not
    // found.
    QTest::keyClicks(field, QStringLiteral("CAFE"));
    QTRY_COMPARE(results->count(), 2);
    // Each result reads as the day's title, a newline and the entry's text; yesterday's comes
    // before the one nine days back.
    QCOMPARE(results->item(0)->text(), QStringLiteral("Yesterday\nReviewed the cafe menu"));
    QCOMPARE(results->item(1)->text(), QLocale().toString(today.addDays(-9), QLocale::LongFormat) +
                                           QStringLiteral("\nCafé with the résumé team"));
    // A second word, res, taken as a prefix, leaves only the entry with the accented word that
    // starts that way.
    QTest::keyClicks(field, QStringLiteral(" res"));
    QTRY_COMPARE(results->count(), 1);
    // section with the newline and 1 keeps the part after the day title.
    QCOMPARE(results->item(0)->text().section(QLatin1Char('\n'), 1), QStringLiteral("Café with the résumé team"));

    if (how == QStringLiteral("enter")) {
        // Return in the field opens the first result.
        QTest::keyClick(field, Qt::Key_Return);
    } else if (how == QStringLiteral("click")) {
        // A click at the result's centre in the list's viewport.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
    } else {
        // Down moves the focus into the results, and Return there opens the selected one.
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(results->hasFocus());
        QTest::keyClick(results, Qt::Key_Return);
    }
    // The found day opens, search closes, and the day's one entry shows.
    QCOMPARE(m_store->date(), DayKey(today.addDays(-9)));
    QVERIFY(!m_view->isSearching());
    QVERIFY(!results->isVisible());
    QCOMPARE(visibleRows().size(), 1);
    QCOMPARE(visibleRows().at(0)->findChild<QLineEdit*>(QStringLiteral("taskText"))->text(),
             QStringLiteral("Café with the résumé team"));
    // With LEDGERLY_SHOTS set, only the enter row saves a screenshot of a search with two results.
    if (const QByteArray shots = qgetenv("LEDGERLY_SHOTS"); !shots.isEmpty() && how == QStringLiteral("enter")) {
        QTest::mouseClick(child("searchButton"), Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("the"));
        QTRY_COMPARE(results->count(), 2);
        m_window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/search.png"));
    }
}

void StatusViewTest::searchLeavesWithEscape()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    QTest::mouseClick(child("searchButton"), Qt::LeftButton);
    QVERIFY(m_view->isSearching());
    auto* field = m_view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    QTest::keyClicks(field, QStringLiteral("wrote"));
    QTest::keyClick(field, Qt::Key_Escape);
    // Escape leaves search, and the day stays as it was.
    QVERIFY(!m_view->isSearching());
    QCOMPARE(m_store->date(), DayKey::today(*m_clock));
    QCOMPARE(visibleRows().size(), 1);
    // Searching again starts empty; words that are no words find nothing and break nothing.
    QTest::mouseClick(child("searchButton"), Qt::LeftButton);
    // The search field starts empty the next time.
    QCOMPARE(field->text(), QString());
    // Quotes, operators and an unmatched parenthesis go in as typed text.
    QTest::keyClicks(field, QStringLiteral("\" OR * NEAR("));
    auto* results = m_view->findChild<QListWidget*>(QStringLiteral("searchResults"));
    QTest::keyClick(field, Qt::Key_Return);
    // Return shows a single item saying nothing was found, and search stays open.
    QCOMPARE(results->count(), 1);
    QCOMPARE(results->item(0)->text(), QStringLiteral("No entry has these words."));
    QVERIFY(m_view->isSearching());
}

// What was just typed is found before any save, and the saved text it replaced is not.
void StatusViewTest::searchSeesTextNotSavedYet()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    auto* entry = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // The typed text replaces the saved one, and nothing is saved yet.
    entry->selectAll();
    QTest::keyClicks(entry, QStringLiteral("Drafted the roadmap"));
    QVERIFY(m_store->context()->hasChanges());
    QTest::mouseClick(child("searchButton"), Qt::LeftButton);
    auto* field = m_view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    auto* results = m_view->findChild<QListWidget*>(QStringLiteral("searchResults"));
    // A fragment from the middle of a typed word finds the unsaved text.
    QTest::keyClicks(field, QStringLiteral("admap"));
    QTRY_COMPARE(results->count(), 1);
    QCOMPARE(results->item(0)->text(), QStringLiteral("Today\nDrafted the roadmap"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("report"));
    // The old saved word no longer finds the entry. The check polls until the only item is the
    // no-result message, comparing an empty string in the meantime.
    QTRY_COMPARE(results->count() == 1 ? results->item(0)->text() : QString(),
                 QStringLiteral("No entry has these words."));
}

// The day view and its fields repaint in the scheme's colours when they change.
void StatusViewTest::coloursFollowTheScheme()
{
    seed(DayKey::today(*m_clock), QStringLiteral("Wrote report"));
    openView();
    auto* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    // The colour of the field's pixel at (1, 1), taken from a fresh grab.
    const auto fieldColour = [field] { return field->grab().toImage().pixelColor(1, 1); };
    // The colour of a pixel at mid-width, 36 pixels down in the view.
    const auto bodyColour = [this] { return m_view->grab().toImage().pixelColor(m_view->width() / 2, 36); };

    // Before any change, the field shows the default header colour and the body shows the default
    // body colour.
    QCOMPARE(fieldColour(), Constants::defaultHeaderBackground.toQColor());
    QCOMPARE(bodyColour(), Constants::defaultBodyBackground.toQColor());

    // New colours are set through the scheme, and the next grabs paint with them.
    m_colours->setHeaderBackground(Colour::rgb8(246, 224, 110));
    m_colours->setBodyBackground(Colour::rgb8(204, 243, 226));
    QCOMPARE(fieldColour(), QColor(246, 224, 110));
    QCOMPARE(bodyColour(), QColor(204, 243, 226));
}

// The fixture is a Q_OBJECT class declared in this .cpp rather than in a header, so its moc output
// is included right after.
LEDGERLY_GUI_TEST_MAIN(StatusViewTest)
#include "tst_status_view.moc"
