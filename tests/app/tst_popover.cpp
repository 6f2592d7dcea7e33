#include "TestEnvironment.h"
#include "app/Application.h"
#include "app/Popover.h"
#include "core/Clock.h"
#include "integrations/Integration.h"
#include "integrations/IntegrationStore.h"
#include "journal/AlertContext.h"
#include "journal/EntryContext.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/Settings.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

using namespace ledgerly;

namespace {

const QDate Day(2026, 3, 5);

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace

// Opening and closing the popover, and the day roll-over on opening.
class PopoverTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::setBool(QString::fromLatin1(Settings::Keys::ActivePull), true);
        m_clock = std::make_unique<ManualClock>(local(Day, QTime(23, 50)));
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<Application>(m_dir->filePath(QStringLiteral("Ledgerly.sqlite")), m_clock.get());
        QVERIFY(m_app->setUpApplication().isSuccess());
        // The launch's own pull (nothing is installed) ends a second later by the clock.
        QVERIFY(m_app->taskStore()->isPulling());
        QTRY_COMPARE(m_clock->pendingCalls(), 1);
        m_clock->advanceSecs(1);
        QVERIFY(!m_app->taskStore()->isPulling());
    }
    void cleanup()
    {
        m_app.reset();
        m_dir.reset();
        m_clock.reset();
        Settings::remove(QString::fromLatin1(Settings::Keys::ActivePull));
    }

    void openingOnTheSameDayChangesNothing()
    {
        QSignalSpy pulls(m_app->taskStore(), &TaskStore::isPullingChanged);
        QSignalSpy dates(m_app->taskStore(), &TaskStore::dateChanged);
        m_app->togglePopover();
        QVERIFY(m_app->popover()->isVisible());
        QCOMPARE(pulls.count(), 0);
        QCOMPARE(dates.count(), 0);
        QCOMPARE(m_app->taskStore()->dayTitle(), QStringLiteral("Today"));
    }

    void openingAfterMidnightMovesTodaysListToTheNewDay()
    {
        TaskList* before = m_app->taskStore()->taskList();
        m_clock->set(local(Day.addDays(1), QTime(0, 10)));
        QSignalSpy pulls(m_app->taskStore(), &TaskStore::isPullingChanged);
        m_app->togglePopover();
        QCOMPARE(m_app->today(), DayKey(Day.addDays(1)));
        QCOMPARE(m_app->taskStore()->date(), DayKey(Day.addDays(1)));
        QCOMPARE(m_app->taskStore()->dayTitle(), QStringLiteral("Today"));
        QVERIFY(m_app->taskStore()->taskList() != before);
        QVERIFY(pulls.count() >= 1);
    }

    void openingAfterMidnightKeepsAnOlderDayAndRetitlesIt()
    {
        m_app->taskStore()->changeDate(DayKey(Day.addDays(-1)));
        QCOMPARE(m_app->taskStore()->dayTitle(), QStringLiteral("Yesterday"));
        QTRY_COMPARE(m_clock->pendingCalls(), 1);
        m_clock->advanceSecs(1);
        QVERIFY(!m_app->taskStore()->isPulling());

        m_clock->set(local(Day.addDays(1), QTime(0, 10)));
        QSignalSpy changed(m_app->taskStore(), &TaskStore::changed);
        QSignalSpy pulls(m_app->taskStore(), &TaskStore::isPullingChanged);
        m_app->togglePopover();
        QCOMPARE(m_app->today(), DayKey(Day.addDays(1)));
        QCOMPARE(m_app->taskStore()->date(), DayKey(Day.addDays(-1)));
        QCOMPARE(m_app->taskStore()->dayTitle(), QLocale().toString(Day.addDays(-1), QLocale::LongFormat));
        QVERIFY(changed.count() >= 1);
        QVERIFY(pulls.count() >= 1); // the shown day is pulled again
    }

    void longCloseReturnsToToday_data()
    {
        QTest::addColumn<int>("closedSecs");
        QTest::addColumn<int>("shownOffset"); // the day shown on opening, from the day the popover was closed
        QTest::newRow("nine minutes keep the older day") << 9 * 60 << -1;
        QTest::newRow("ten minutes exactly keep it") << 10 * 60 << -1;
        QTest::newRow("a second more shows today") << 10 * 60 + 1 << 0;
        QTest::newRow("past midnight shows the new today") << 13 * 60 * 60 << 1;
    }
    // A look at an older day, the popover closed; the next opening decides by how long it stayed closed.
    void longCloseReturnsToToday()
    {
        QFETCH(int, closedSecs);
        QFETCH(int, shownOffset);
        m_clock->set(local(Day, QTime(12, 0)));
        m_app->togglePopover();
        m_app->taskStore()->changeDate(DayKey(Day.addDays(-1)));
        QTRY_COMPARE(m_clock->pendingCalls(), 1);
        m_clock->advanceSecs(1);
        m_app->togglePopover();
        QVERIFY(!m_app->popover()->isVisible());

        m_clock->advanceSecs(closedSecs);
        QSignalSpy dates(m_app->taskStore(), &TaskStore::dateChanged);
        m_app->togglePopover();
        const DayKey expected = shownOffset < 0 ? DayKey(Day.addDays(-1)) : DayKey(Day.addDays(shownOffset));
        QCOMPARE(m_app->taskStore()->date(), expected);
        QCOMPARE(dates.count(), shownOffset < 0 ? 0 : 1);
        if (shownOffset >= 0) {
            QCOMPARE(m_app->taskStore()->dayTitle(), QStringLiteral("Today"));
            QCOMPARE(m_app->today(), expected);
        }
    }

    // A 1 px edge in the scheme's darkest colour keeps the panel apart from a light desktop; the window
    // without a tray has the window manager's frame instead.
    void edgeFollowsTheSchemesDarkestColour()
    {
        m_app->togglePopover();
        const auto edge = [this] { return m_app->popover()->grab().toImage().pixelColor(0, 250); };
        QCOMPARE(edge(), Constants::defaultHeaderText.toQColor());
        m_app->colourScheme()->setBodyText(Colour::rgb8(10, 10, 40));
        QCOMPARE(edge(), QColor(10, 10, 40));

        m_app->popover()->setMode(Popover::Mode::Window);
        m_app->activate();
        QVERIFY(edge() != QColor(10, 10, 40));
    }

    void closingClearsTheAlertAndSaves()
    {
        m_app->togglePopover();
        m_app->alertContext()->setMessage(QStringLiteral("GitHub answered 502 Bad Gateway"));
        EventData entry;
        entry.text = QStringLiteral("Wrote the release notes");
        entry.date = DayKey(Day).localStart();
        m_app->taskStore()->taskList()->add({entry}, m_app->entryContext());
        QTRY_VERIFY(m_app->entryContext()->hasChanges());

        m_app->togglePopover();
        QVERIFY(!m_app->popover()->isVisible());
        QVERIFY(!m_app->alertContext()->message());
        QVERIFY(!m_app->entryContext()->hasChanges());
    }

    // A click on the tray icon first takes the focus from the open popover, which closes it; that same click
    // must not open it again, while a click a moment later does.
    void trayClickGuard_data()
    {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the same click") << 0 << false;
        QTest::newRow("just within") << 499 << false;
        QTest::newRow("just after") << 500 << true;
        QTest::newRow("much later") << 60'000 << true;
    }
    void trayClickGuard()
    {
        QFETCH(int, laterMs);
        QFETCH(bool, opens);
        m_app->togglePopover();
        QVERIFY(m_app->popover()->isVisible());
        // Offscreen the tray icon has no place, so the focus is taken to have gone to it.
        m_app->closePopoverIfIdle();
        QVERIFY(!m_app->popover()->isVisible());

        m_clock->advanceMSecs(laterMs);
        Q_EMIT m_app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(m_app->popover()->isVisible(), opens);
        if (!opens) {
            // Only that one click is swallowed.
            Q_EMIT m_app->trayIcon()->activated(QSystemTrayIcon::Trigger);
            QVERIFY(m_app->popover()->isVisible());
        }
    }

    void escapeClosesThePopover()
    {
        m_app->togglePopover();
        QVERIFY(m_app->popover()->isVisible());
        QTest::keyClick(m_app->popover(), Qt::Key_Escape);
        QVERIFY(!m_app->popover()->isVisible());
    }

    // A sign-in goes on while the panel closes on a click elsewhere (the user is in the browser); Escape in the
    // panel first cancels it, then closes the panel.
    void signInOutlivesAClickElsewhereAndEscapeCancelsIt()
    {
        QTemporaryDir dir;
        QFile info(dir.filePath(QStringLiteral("info.json")));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write("{\"GitHub Client ID\": \"id\", \"GitHub Client Secret\": \"secret\", "
                   "\"GitHub Authorize URL\": \"http://127.0.0.1:9/authorize\"}");
        info.close();
        qputenv("LEDGERLY_INFO", info.fileName().toLocal8Bit());
        auto opened = std::make_shared<QList<QUrl>>();
        m_app.reset();
        m_app =
            std::make_unique<Application>(m_dir->filePath(QStringLiteral("Ledgerly.sqlite")), m_clock.get(), nullptr,
                                          nullptr, [opened](const QUrl& url, const std::function<void()>&) {
                                              opened->append(url);
                                              return true;
                                          });
        QVERIFY(m_app->setUpApplication().isSuccess());
        qunsetenv("LEDGERLY_INFO");

        OAuth2Client* client = m_app->integrationStore()->integration(QStringLiteral("GitHub"))->client();
        m_app->togglePopover();
        client->authorize([](Result<QVariantMap>) {});
        QCOMPARE(opened->size(), 1);
        QVERIFY(client->isAuthorizing());

        m_app->closePopoverIfIdle();
        QVERIFY(!m_app->popover()->isVisible());
        QVERIFY(client->isAuthorizing());

        // Escape from inside the panel, as a real key press travels up from the focus.
        m_app->togglePopover();
        QTest::keyClick(m_app->popover()->content(), Qt::Key_Escape);
        QVERIFY(!client->isAuthorizing());
        QVERIFY(m_app->popover()->isVisible());
        QTest::keyClick(m_app->popover()->content(), Qt::Key_Escape);
        QVERIFY(!m_app->popover()->isVisible());
    }

    // Without a tray the panel is an ordinary window, with a line that says why, that keeps its interface's size.
    void windowModeIsAnOrdinaryWindow()
    {
        Popover popover;
        popover.setMode(Popover::Mode::Window);
        QVERIFY(!(popover.windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(popover.windowType(), Qt::Window);
        auto* notice = popover.findChild<QLabel*>(QStringLiteral("noTrayNotice"));
        QVERIFY(notice);
        QVERIFY(notice->text().startsWith(QStringLiteral("No system tray here")));
        QVERIFY(!notice->isHidden());
        QCOMPARE(popover.width(), Popover::ContentSize.width());
        QVERIFY(popover.height() > Popover::ContentSize.height());

        popover.setMode(Popover::Mode::Popover);
        QCOMPARE(popover.windowType(), Qt::Tool);
        QVERIFY(notice->isHidden());
        QCOMPARE(popover.size(), Popover::ContentSize);
    }

    // Quitting closes every window, and a window that refuses cancels the quit: Qt's own close goes through
    // in either mode (only the user's close through the window manager becomes a hide by the owner).
    void closingWhenQuittingIsNeverRefused_data()
    {
        QTest::addColumn<Popover::Mode>("mode");
        QTest::newRow("popover") << Popover::Mode::Popover;
        QTest::newRow("window") << Popover::Mode::Window;
    }

    void closingWhenQuittingIsNeverRefused()
    {
        QFETCH(Popover::Mode, mode);
        Popover popover;
        popover.setMode(mode);
        QSignalSpy closeRequested(&popover, &Popover::closeRequested);
        popover.show();
        QVERIFY(popover.close());
        QVERIFY(!popover.isVisible());
        QCOMPARE(closeRequested.count(), 0);
    }

    // A click in the popover ends text editing; the click itself still lands.
    void clickInsideEndsEditing()
    {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* field = new QLineEdit;
        auto* other = new QWidget;
        other->setMinimumHeight(200);
        layout->addWidget(field);
        layout->addWidget(other);
        m_app->popover()->setContent(page);
        m_app->togglePopover();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->popover()));
        field->setFocus();
        QVERIFY(field->hasFocus());
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(!field->hasFocus());
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->hasFocus());
    }

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Application> m_app;
};

LEDGERLY_GUI_TEST_MAIN(PopoverTest)
#include "tst_popover.moc"
