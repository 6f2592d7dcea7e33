#include "TestEnvironment.h"
#include "core/Clock.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/IconButton.h"
#include "views/StatusView.h"
#include "views/TaskView.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

using namespace ledgerly;

namespace {

// Noon of a fixed Thursday: "today" for every test, whatever the machine's date.
const QDate today(2026, 3, 5);

} // namespace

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
    void typingWritesEachLetterToTheRecord();
    void returnInTheFieldDoesNothingElse();
    void longTextsAreNeverCut();
    void binRestoreAndDelete();
    void allBinnedShowsTheUnicornAndAFullBin();
    void copyPutsTheDayOnTheClipboard_data();
    void copyPutsTheDayOnTheClipboard();
    void calendarByMouse();
    void calendarByKeyboard();
    void pullButtonSpinsWhilePulling();
    void tabFollowsReadingOrder();
    void coloursFollowTheScheme();

private:
    Task* seed(const DayKey& day, const QString& text, bool binned = false);
    void openView(QWidget* host = nullptr);
    QList<TaskView*> visibleRows() const;
    template <typename T = IconButton>
    T* child(const char* name) const
    {
        T* widget = m_view->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no widget named %s", name);
        return widget;
    }
    void clickDay(int day);

    std::unique_ptr<EntryStore> m_container;
    AlertContext m_alerts;
    IntegrationStore m_integrations{QList<Integration*>{}}; // nothing installed: a pull only shows that it runs
    std::unique_ptr<ColourScheme> m_colours;
    std::unique_ptr<TaskStore> m_store;
    std::unique_ptr<QWidget> m_window;
    StatusView* m_view = nullptr;
    int m_seeded = 0;
};

void StatusViewTest::init()
{
    Clock::install(std::make_unique<ManualClock>(QDateTime(today, QTime(12, 0))));
    m_container = std::make_unique<EntryStore>(QStringLiteral("Ledgerly"));
    QVERIFY(m_container->load().isSuccess());
    m_colours = std::make_unique<ColourScheme>();
    m_seeded = 0;
}

void StatusViewTest::cleanup()
{
    m_window.reset();
    m_view = nullptr;
    m_store.reset();
    m_colours.reset();
    const QString path = m_container->storePath();
    m_container.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QGuiApplication::clipboard()->clear();
    Clock::install(nullptr);
}

// A saved entry of day, an hour after the previous one.
Task* StatusViewTest::seed(const DayKey& day, const QString& text, bool binned)
{
    Task* task = m_container->context()->insertTask();
    task->setId(QUuid::createUuid());
    task->setText(text);
    task->setDate(day.localStart().addSecs(3600 * ++m_seeded));
    task->setBinned(binned);
    const Result<void> saved = m_container->context()->save();
    if (saved.isFailure())
        qFatal("could not seed the store");
    return task;
}

// The day view as the popover shows it: in a 600 x 500 window, shown.
void StatusViewTest::openView(QWidget* host)
{
    m_store = std::make_unique<TaskStore>(m_container->context(), &m_integrations, DayKey::today());
    QObject::connect(m_store.get(), &TaskStore::pullFailed, &m_alerts, &AlertContext::setMessage);
    if (host) {
        m_window.reset(host);
    } else {
        m_window = std::make_unique<QWidget>();
    }
    auto* layout = new QVBoxLayout(m_window.get());
    m_view = new StatusView(m_store.get(), m_colours.get());
    layout->insertWidget(0, m_view, 1);
    m_window->resize(600, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The rows a user sees, top to bottom (the list's order).
QList<TaskView*> StatusViewTest::visibleRows() const
{
    const QList<TaskView*> all = m_view->findChildren<TaskView*>();
    QList<TaskView*> rows;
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
    auto* grid = m_view->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(grid);
    const QAbstractItemModel* model = grid->model();
    bool inMonth = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            bool isNumber = false;
            const int number = index.data().toInt(&isNumber);
            if (!isNumber)
                continue;
            if (number == 1)
                inMonth = !inMonth; // the shown month runs from its first "1" to the next month's
            if (inMonth && number == day) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
                return;
            }
        }
    }
    QFAIL("day not in the calendar");
}

void StatusViewTest::emptyDay()
{
    openView();
    QCOMPARE(child<QPushButton>("dayTitleButton")->text(), QStringLiteral("Today"));
    QVERIFY(child("unicornButton")->isVisible());
    QVERIFY(!child<QScrollArea>("taskList")->isVisible());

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
    QCOMPARE(m_store->taskList()->items().size(), 0);
}

void StatusViewTest::buttonsSayWhatTheyDo_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("label");
    QTest::newRow("title") << "dayTitleButton"
                           << "Choose day";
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
                          << "Send day (coming soon)";
    QTest::newRow("move to bin") << "binTaskButton"
                                 << "Move to bin";
    QTest::newRow("restore") << "restoreTaskButton"
                             << "Restore entry";
    QTest::newRow("delete") << "deleteTaskButton"
                            << "Delete entry";
}

// Screen readers and tooltips name every icon-only control by what it does.
void StatusViewTest::buttonsSayWhatTheyDo()
{
    QFETCH(QString, objectName);
    QFETCH(QString, label);
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    openView();
    const QWidget* widget = m_view->findChild<QWidget*>(objectName);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), label);
    QCOMPARE(widget->toolTip(), label);
}

void StatusViewTest::addingPutsTheEntryOnTheShownDay_data()
{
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
    const DayKey shown = DayKey::today().addDays(-daysBack);
    m_store->changeDate(shown);

    QTest::mouseClick(child("unicornButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 1);
    QVERIFY(!child("unicornButton")->isVisible());
    QVERIFY(child<QScrollArea>("taskList")->isVisible());
    QVERIFY(child("addButton")->isVisible());
    QVERIFY(child("copyButton")->isEnabled());
    QCOMPARE(child("copyButton")->imageName(), QStringLiteral("File Colour"));

    QTest::mouseClick(child("addButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 2);

    for (const TaskView* row : visibleRows()) {
        const Task* task = row->task();
        QCOMPARE(task->text(), std::optional<QString>(QStringLiteral("New task")));
        QVERIFY(!task->label());
        QVERIFY(!task->binned());
        QCOMPARE(task->day(), shown);
        QCOMPARE(row->findChild<QLineEdit*>(QStringLiteral("taskText"))->text(), QStringLiteral("New task"));
    }

    // Saved and fetched again, they are entries of that day.
    QVERIFY(m_container->context()->save().isSuccess());
    EntryStore reopened(QStringLiteral("Ledgerly"));
    QVERIFY(reopened.load().isSuccess());
    const Result<QList<Task*>> stored = reopened.context()->fetchTasks(shown);
    QVERIFY(stored.isSuccess());
    QCOMPARE(stored.value().size(), 2);
}

void StatusViewTest::typingWritesEachLetterToTheRecord()
{
    openView();
    QTest::mouseClick(child("unicornButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 1);
    TaskView* row = visibleRows().constFirst();
    Task* task = row->task();
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QVERIFY(!field->hasFrame());

    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    const QString words = QStringLiteral("Wrote report");
    for (qsizetype i = 0; i < words.size(); ++i) {
        QTest::keyClick(field, words.at(i).toLatin1());
        QCOMPARE(task->text(), std::optional<QString>(words.left(i + 1)));
    }
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(task->text(), std::optional<QString>(QStringLiteral("Wrote repor")));

    // Clearing the field makes the text absent, not an empty string; the row keeps an empty field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QVERIFY(!task->text().has_value());
    QCOMPARE(field->text(), QString());
    QVERIFY(row->isVisible());

    // Binned, it shows the empty text.
    QTest::mouseClick(row->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    m_view->setShowBin(true);
    QVERIFY(row->isVisible());
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("taskLabel"))->text(), QString());
    QVERIFY(!field->isVisible());
}

// Return in an entry's field neither presses a default button of the window nor adds or changes anything.
void StatusViewTest::returnInTheFieldDoesNothingElse()
{
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    auto* dialog = new QDialog;
    auto* okButton = new QPushButton(QStringLiteral("OK"), dialog);
    okButton->setDefault(true);
    openView(dialog);
    dialog->layout()->addWidget(okButton);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    QSignalSpy pressed(okButton, &QPushButton::clicked);

    auto* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);

    QCOMPARE(pressed.count(), 0);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_store->taskList()->items().size(), 1);
    QCOMPARE(m_store->taskList()->items().constFirst()->text(), std::optional<QString>(QStringLiteral("Wrote report")));
}

// A text longer than a line edit holds by default (32,767) goes through the field and the store whole: shown
// whole, typed at its end without losing the rest, saved and read back unchanged.
void StatusViewTest::longTextsAreNeverCut()
{
    QString text;
    while (text.size() < 40'000)
        text += QStringLiteral("Wrote report \u2713 %1; ").arg(text.size());
    text.truncate(40'000);
    seed(DayKey::today(), text);
    openView();

    TaskView* row = visibleRows().constFirst();
    Task* task = row->task();
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskText"));
    QCOMPARE(field->text().size(), 40'000);
    QCOMPARE(field->text(), text);

    field->setFocus();
    field->end(false);
    QTest::keyClick(field, Qt::Key_X);
    QCOMPARE(task->text().value_or(QString()).size(), 40'001);
    QCOMPARE(task->text(), std::optional<QString>(text + QLatin1Char('x')));
    QVERIFY(m_container->context()->save().isSuccess());

    EntryStore reopened(QStringLiteral("Ledgerly"), m_container->storePath());
    QVERIFY(reopened.load().isSuccess());
    const Result<QList<Task*>> saved = reopened.context()->fetchTasks(DayKey::today());
    QVERIFY(saved.isSuccess());
    QCOMPARE(saved.value().size(), 1);
    QCOMPARE(saved.value().constFirst()->text(), std::optional<QString>(text + QLatin1Char('x')));
}

void StatusViewTest::binRestoreAndDelete()
{
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    seed(DayKey::today(), QStringLiteral("Sent invoices"));
    seed(DayKey::today(), QStringLiteral("Read mail"));
    openView();
    QSignalSpy showBinChanges(m_view, &StatusView::showBinChanged);
    QCOMPARE(visibleRows().size(), 3);

    // Binning hides the row from the day at once and fills the bin.
    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    QCOMPARE(visibleRows().size(), 2);
    QVERIFY(child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump Colour"));

    // The bin: its own header, only binned entries, no add button and no bottom row.
    QTest::mouseClick(child("binButton"), Qt::LeftButton);
    QVERIFY(m_view->showBin());
    QCOMPARE(showBinChanges.count(), 1);
    QVERIFY(child<QLabel>("binTitle")->isVisible());
    QCOMPARE(child<QLabel>("binTitle")->text(), QStringLiteral("Bin"));
    QVERIFY(!child<QPushButton>("dayTitleButton")->isVisible());
    QVERIFY(!child("binButton")->isVisible());
    QVERIFY(!child("pullButton")->isVisible());
    QVERIFY(!child("addButton")->isVisible());
    QVERIFY(!child<QWidget>("statusFooter")->isVisible());
    QCOMPARE(visibleRows().size(), 1);
    TaskView* binned = visibleRows().constFirst();
    QCOMPARE(binned->findChild<QLabel*>(QStringLiteral("taskLabel"))->text(), QStringLiteral("Wrote report"));
    QVERIFY(!binned->findChild<QLineEdit*>(QStringLiteral("taskText"))->isVisible());
    QVERIFY(!binned->findChild<IconButton*>(QStringLiteral("binTaskButton"))->isVisible());

    // Restoring the only binned entry leaves the bin.
    QTest::mouseClick(binned->findChild<IconButton*>(QStringLiteral("restoreTaskButton")), Qt::LeftButton);
    QVERIFY(!m_view->showBin());
    QCOMPARE(showBinChanges.count(), 2);
    QCOMPARE(showBinChanges.last().constFirst().toBool(), false);
    QCOMPARE(visibleRows().size(), 3);
    QVERIFY(!child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump"));

    // Two in the bin; deleting one stays in the bin, deleting the last leaves it.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")), Qt::LeftButton);
    m_view->setShowBin(true); // as the root view's binding would
    QCOMPARE(visibleRows().size(), 2);
    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("deleteTaskButton")), Qt::LeftButton);
    QVERIFY(m_view->showBin());
    QCOMPARE(visibleRows().size(), 1);
    QTRY_COMPARE(m_store->taskList()->items().size(), 2);

    QTest::mouseClick(visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("deleteTaskButton")), Qt::LeftButton);
    QVERIFY(!m_view->showBin());
    QTRY_COMPARE(m_store->taskList()->items().size(), 1);
    QCOMPARE(visibleRows().size(), 1);
    QCOMPARE(visibleRows().constFirst()->task()->text(), std::optional<QString>(QStringLiteral("Read mail")));
    QVERIFY(!child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump"));
    QVERIFY(child<QWidget>("statusFooter")->isVisible());

    // Gone for good once saved.
    QVERIFY(m_container->context()->save().isSuccess());
    EntryStore reopened(QStringLiteral("Ledgerly"));
    QVERIFY(reopened.load().isSuccess());
    const QList<Task*> stored = reopened.context()->fetchTasks(DayKey::today()).value();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst()->text(), std::optional<QString>(QStringLiteral("Read mail")));
}

void StatusViewTest::allBinnedShowsTheUnicornAndAFullBin()
{
    seed(DayKey::today(), QStringLiteral("Wrote report"), true);
    seed(DayKey::today(), QStringLiteral("Sent invoices"), true);
    openView();
    QVERIFY(child("unicornButton")->isVisible());
    QVERIFY(visibleRows().isEmpty());
    QVERIFY(child("binButton")->isEnabled());
    QCOMPARE(child("binButton")->imageName(), QStringLiteral("Dump Colour"));
    QVERIFY(child("copyButton")->isEnabled());

    QTest::mouseClick(child("binButton"), Qt::LeftButton);
    QVERIFY(!child("unicornButton")->isVisible());
    QCOMPARE(visibleRows().size(), 2);
}

void StatusViewTest::copyPutsTheDayOnTheClipboard_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("binned");
    QTest::addColumn<QString>("expected");
    QTest::newRow("binned entries left out")
        << QStringList{"Wrote report", "Read mail", "Sent invoices"} << QList<bool>{false, true, false}
        << "Today:\n- Wrote report\n- Sent invoices";
    QTest::newRow("all binned") << QStringList{"Read mail"} << QList<bool>{true} << "Today:\n";
}

void StatusViewTest::copyPutsTheDayOnTheClipboard()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, binned);
    QFETCH(QString, expected);
    for (qsizetype i = 0; i < texts.size(); ++i)
        seed(DayKey::today(), texts.at(i), binned.at(i));
    openView();
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    QTest::mouseClick(child("copyButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void StatusViewTest::calendarByMouse()
{
    seed(DayKey(today.addDays(-1)), QStringLiteral("Reviewed the budget"));
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    openView();
    auto* calendar = m_view->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
    QVERIFY(calendar);

    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    QCOMPARE(calendar->maximumDate(), today);
    QCOMPARE(calendar->selectedDate(), today);

    // Tomorrow cannot be chosen.
    clickDay(today.day() + 1);
    QVERIFY(m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today));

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
    auto* grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));

    // Past today the selection does not move, so Return keeps today.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(calendar->selectedDate(), today);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today));

    // Three days back: a date title and an empty day.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(!m_view->isCalendarShown());
    QCOMPARE(m_store->date(), DayKey(today.addDays(-3)));
    QCOMPARE(child<QPushButton>("dayTitleButton")->text(), QLocale().toString(today.addDays(-3), QLocale::LongFormat));
    QVERIFY(child("unicornButton")->isVisible());

    // It opens on the shown day.
    QTest::mouseClick(child<QPushButton>("dayTitleButton"), Qt::LeftButton);
    QTRY_VERIFY(m_view->isCalendarShown());
    QCOMPARE(calendar->selectedDate(), today.addDays(-3));
}

// While a pull runs the button shows the inactive image, turns, and cannot start another pull.
void StatusViewTest::pullButtonSpinsWhilePulling()
{
    openView();
    IconButton* pull = child("pullButton");
    QSignalSpy pulling(m_store.get(), &TaskStore::isPullingChanged);

    QTest::mouseClick(pull, Qt::LeftButton);
    QVERIFY(m_store->isPulling());
    QVERIFY(!pull->isEnabled());
    QCOMPARE(pull->imageName(), QStringLiteral("Sync"));
    QTest::mouseClick(pull, Qt::LeftButton);
    QCOMPARE(pulling.count(), 1);

    QTRY_VERIFY(pull->rotation() > 0 || !m_store->isPulling());
    const qreal earlier = pull->rotation();
    QTRY_VERIFY(pull->rotation() > earlier || !m_store->isPulling());
    QVERIFY2(earlier > 0, "the button did not turn while the pull ran");

    QTRY_VERIFY_WITH_TIMEOUT(!m_store->isPulling(), 10000);
    QVERIFY(pull->isEnabled());
    QCOMPARE(pull->imageName(), QStringLiteral("Sync Colour"));
    QTRY_COMPARE(pull->rotation(), 0.0);
}

// Tab walks the controls in reading order, rows added later included; disabled and hidden ones are skipped.
void StatusViewTest::tabFollowsReadingOrder()
{
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    seed(DayKey::today(), QStringLiteral("Read mail"), true);
    openView();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(child("addButton"), Qt::LeftButton);
    QTRY_COMPARE(visibleRows().size(), 2);

    const QList<QWidget*> expected{
        child<QPushButton>("dayTitleButton"),
        child("binButton"),
        child("pullButton"),
        visibleRows().at(0)->findChild<QLineEdit*>(QStringLiteral("taskText")),
        visibleRows().at(0)->findChild<IconButton*>(QStringLiteral("binTaskButton")),
        visibleRows().at(1)->findChild<QLineEdit*>(QStringLiteral("taskText")),
        visibleRows().at(1)->findChild<IconButton*>(QStringLiteral("binTaskButton")),
        child("addButton"),
        child("copyButton"),
    };
    expected.constFirst()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), expected.constFirst());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected.at(i)->objectName());
        QCOMPARE(QApplication::focusWidget(), expected.at(i));
    }
}

// The day view and its fields repaint in the scheme's colours when they change.
void StatusViewTest::coloursFollowTheScheme()
{
    seed(DayKey::today(), QStringLiteral("Wrote report"));
    openView();
    auto* field = visibleRows().constFirst()->findChild<QLineEdit*>(QStringLiteral("taskText"));
    const auto fieldColour = [field] { return field->grab().toImage().pixelColor(1, 1); };
    const auto bodyColour = [this] { return m_view->grab().toImage().pixelColor(m_view->width() / 2, 36); };

    QCOMPARE(fieldColour(), Constants::defaultHeaderBackground.toQColor());
    QCOMPARE(bodyColour(), Constants::defaultBodyBackground.toQColor());

    m_colours->setHeaderBackground(Colour::rgb8(246, 224, 110));
    m_colours->setBodyBackground(Colour::rgb8(204, 243, 226));
    QCOMPARE(fieldColour(), QColor(246, 224, 110));
    QCOMPARE(bodyColour(), QColor(204, 243, 226));
}

LEDGERLY_GUI_TEST_MAIN(StatusViewTest)
#include "tst_status_view.moc"
