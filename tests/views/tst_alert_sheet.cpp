/*
 * Tests AlertSheet by building a small window with a header and a body holding a line edit, then
 * placing an AlertSheet over it that watches an AlertContext. Each test that runs builds its own
 * Popover and shows the window, waiting until it is exposed or active, because geometry, focus and
 * hit-testing depend on that. Setting a message on the context should show the sheet over
 * everything. The dismiss button, Escape, Return, Enter or the context's clear() should each hide
 * it again.
 */
#include "TestEnvironment.h"
#include "journal/AlertContext.h"
#include "views/AlertSheet.h"
#include "views/IconButton.h"
#include "views/theme/Constants.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

using namespace ledgerly;

namespace {

// A stand-in for the popover's content: a header and a body in the default colours, and a field to type in.
struct Popover
{
    Popover()
    {
        window.setObjectName(QStringLiteral("popover"));
        // The panel is expected at 500x200 centred in this size: x = (600 - 500) / 2 = 50 and y =
        // (500 - 200) / 2 = 150, which is the QRect(50, 150, 500, 200) checked later.
        window.resize(600, 500);
        auto* column = new QVBoxLayout(&window);
        // With no margins or spacing the header and body fill the window edge to edge, so the
        // window's rect is the area the sheet must cover.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QLabel(QStringLiteral("Ledgerly!"));
        QFont font = header->font();
        font.setPointSize(24);
        font.setBold(true);
        header->setFont(font);
        header->setContentsMargins(16, 16, 16, 16);
        header->setAutoFillBackground(true);
        QPalette headerPalette = header->palette();
        headerPalette.setColor(QPalette::Window, Constants::defaultHeaderBackground.toQColor());
        headerPalette.setColor(QPalette::WindowText, Constants::defaultHeaderText.toQColor());
        header->setPalette(headerPalette);
        field = new QLineEdit;
        auto* body = new QWidget;
        body->setAutoFillBackground(true);
        QPalette bodyPalette = body->palette();
        bodyPalette.setColor(QPalette::Window, Constants::defaultBodyBackground.toQColor());
        body->setPalette(bodyPalette);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->addWidget(field);
        // The stretch keeps the field at the top of the body, under the header.
        bodyColumn->addStretch();
        column->addWidget(header);
        // Stretch factor 1 gives the body all the height the header leaves.
        column->addWidget(body, 1);
        // The sheet is parented to the window but not added to the column, so it can span the
        // whole window instead of taking a slot in the layout.
        sheet = new AlertSheet(&context, &window);
    }

    IconButton* dismissButton() const { return sheet->findChild<IconButton*>(QStringLiteral("dismissButton")); }
    QLabel* messageLabel() const { return sheet->findChild<QLabel*>(QStringLiteral("alertMessage")); }
    // Dereferences the lookup without a check, so a sheet lacking a child named "alertPanel"
    // crashes here. The geometry is in the panel's parent's coordinates.
    QRect panelFrame() const { return sheet->findChild<QWidget*>(QStringLiteral("alertPanel"))->geometry(); }

    // Declared before window, so it is destroyed after it, and the sheet holding its address never
    // outlives it.
    AlertContext context;
    QWidget window;
    QLineEdit* field = nullptr;
    AlertSheet* sheet = nullptr;
};

// Two lines joined by a newline, to check that a multi-line message is shown whole.
const QString twoFailures = QStringLiteral("The Internet connection appears to be offline.\n"
                                           "Google Calendar: the request timed out.");

} // namespace

class AlertSheetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shownReplacedAndDismissed()
    {
        Popover popover;
        popover.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover.window));
        QVERIFY(!popover.sheet->isVisible());

        popover.context.setMessage(twoFailures);
        QVERIFY(popover.sheet->isVisible());
        QCOMPARE(popover.sheet->geometry(), popover.window.rect());
        QCOMPARE(popover.panelFrame(), QRect(50, 150, 500, 200));
        // Both lines in the one text, as written.
        QCOMPARE(popover.sheet->shownText(), twoFailures);
        // Plain text means the later "<b>…</b>" message is shown as written, not as bold markup.
        QCOMPARE(popover.messageLabel()->textFormat(), Qt::PlainText);
        // The content underneath is covered.
        QCOMPARE(popover.window.childAt(popover.field->geometry().center()), popover.sheet);

        popover.context.setMessage(QStringLiteral("<b>Authorization was canceled</b>"));
        QVERIFY(popover.sheet->isVisible());
        QCOMPARE(popover.sheet->shownText(), QStringLiteral("<b>Authorization was canceled</b>"));

        IconButton* dismiss = popover.dismissButton();
        QVERIFY(dismiss);
        QCOMPARE(dismiss->toolTip(), QStringLiteral("Dismiss"));
        QCOMPARE(dismiss->accessibleName(), QStringLiteral("Dismiss"));
        QCOMPARE(dismiss->size(), QSize(32, 32));
        // At the bottom right of the panel, inside its padding.
        QCOMPARE(dismiss->mapTo(popover.sheet, dismiss->rect().bottomRight()),
                 popover.panelFrame().bottomRight() - QPoint(16, 16));
        // A click must clear the context to nullopt, which hides the sheet and empties its text.
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QCOMPARE(popover.context.message(), std::nullopt);
        QVERIFY(!popover.sheet->isVisible());
        QVERIFY(popover.sheet->shownText().isEmpty());

        // A writer clearing the message hides the sheet too.
        popover.context.setMessage(twoFailures);
        QVERIFY(popover.sheet->isVisible());
        popover.context.clear();
        QVERIFY(!popover.sheet->isVisible());
    }

    // Screen readers take the sheet for an alert, named "Alert", whose description is the message shown.
    void exposedAsAnAlert()
    {
        Popover popover;
        popover.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover.window));
        // The role and name are checked before any message is set; the description is checked only
        // after one is.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(popover.sheet);
        QCOMPARE(accessible->role(), QAccessible::AlertMessage);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Alert"));
        // Two messages in a row; the description must follow the latest, not the first.
        popover.context.setMessage(twoFailures);
        popover.context.setMessage(QStringLiteral("Authorization was canceled"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Authorization was canceled"));
    }

    // Each row runs keyboardDismisses once with that key, stored as an int for the data column.
    void keyboardDismisses_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void keyboardDismisses()
    {
        QFETCH(int, key);
        Popover popover;
        popover.window.show();
        // The window must be active for setFocus and key clicks to reach widgets.
        QApplication::setActiveWindow(&popover.window);
        QVERIFY(QTest::qWaitForWindowActive(&popover.window));
        popover.field->setFocus();
        QCOMPARE(QApplication::focusWidget(), popover.field);

        popover.context.setMessage(twoFailures);
        // Showing the sheet moves focus from the field to its dismiss button.
        QCOMPARE(QApplication::focusWidget(), popover.dismissButton());
        // Tab stays inside the sheet.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(popover.sheet->isAncestorOf(QApplication::focusWidget()));
        }

        // The key goes to whichever sheet widget holds focus after the Tabs.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(popover.context.message(), std::nullopt);
        QVERIFY(!popover.sheet->isVisible());
        // Typing goes on where it was.
        QCOMPARE(QApplication::focusWidget(), popover.field);
    }

    void followsTheParent()
    {
        Popover popover;
        popover.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover.window));
        popover.context.setMessage(twoFailures);

        // Panel recentred: (800 - 500) / 2 = 150 and (640 - 200) / 2 = 220. QTRY_COMPARE retries,
        // since the sheet may follow the resize only after events are processed.
        popover.window.resize(800, 640);
        QTRY_COMPARE(popover.sheet->geometry(), QRect(0, 0, 800, 640));
        QCOMPARE(popover.panelFrame(), QRect(150, 220, 500, 200));

        // Content shown later in the parent stays underneath.
        auto* late = new QLabel(QStringLiteral("late"), &popover.window);
        late->setGeometry(300, 300, 50, 20);
        late->show();
        // The widget at the late label's spot must not be the label itself, so the sheet stays on
        // top of siblings shown after it.
        QCOMPARE(popover.window.childAt(QPoint(310, 310))->window(), &popover.window);
        QVERIFY(popover.window.childAt(QPoint(310, 310)) != late);
    }

    void screenshot()
    {
        // Writes a picture to look at when LEDGERLY_SCREENSHOTS names a folder.
        const QString folder = qEnvironmentVariable("LEDGERLY_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("LEDGERLY_SCREENSHOTS not set");
        Popover popover;
        popover.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popover.window));
        popover.context.setMessage(twoFailures);
        // grab() renders the window with the sheet on top; a failed save fails the test.
        QVERIFY(popover.window.grab().save(QDir(folder).filePath(QStringLiteral("alert-sheet.png"))));
    }
};

// AlertSheetTest declares Q_OBJECT in this .cpp, so the moc output is included below.
LEDGERLY_GUI_TEST_MAIN(AlertSheetTest)
#include "tst_alert_sheet.moc"
