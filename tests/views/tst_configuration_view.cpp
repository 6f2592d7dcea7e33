#include "TestEnvironment.h"
#include "platform/Autostart.h"
#include "platform/Settings.h"
#include "views/ColourPickerView.h"
#include "views/ConfigurationView.h"
#include "views/IconButton.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QAccessible>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

using namespace ledgerly;

namespace {

const QString activePullKey = QString::fromLatin1(Settings::Keys::ActivePull);

void clearSettings()
{
    QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear();
}

IconButton* activePullButton(const ConfigurationView& view)
{
    return view.findChild<IconButton*>(QStringLiteral("activePullButton"));
}

// The swatches of a row that are drawn as the current colour.
QStringList markedSwatches(const ConfigurationView& view, const char* picker)
{
    QStringList marked;
    for (QAbstractButton* swatch : view.findChild<ColourPickerView*>(QLatin1String(picker))->swatches()) {
        if (swatch->isChecked())
            marked.append(swatch->accessibleName());
    }
    return marked;
}

} // namespace

class ConfigurationViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { clearSettings(); }

    void activePullSwitch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("initial");
        QTest::newRow("no key") << QVariant() << false;
        QTest::newRow("stored on") << QVariant(true) << true;
        QTest::newRow("stored off") << QVariant(false) << false;
    }
    void activePullSwitch()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, initial);
        if (stored.isValid())
            Settings::setBool(activePullKey, stored.toBool());

        ColourScheme scheme;
        ConfigurationView view(&scheme);
        IconButton* button = activePullButton(view);
        const auto image = [](bool on) {
            return on ? QStringLiteral("Check Mark Colour") : QStringLiteral("Cancel Colour");
        };
        QCOMPARE(view.activePull(), initial);
        QCOMPARE(button->imageName(), image(initial));

        // The value is read once: a change behind the screen's back is not picked up, the click inverts the shown one.
        Settings::setBool(activePullKey, !initial);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(view.activePull(), !initial);
        QCOMPARE(button->imageName(), image(!initial));
        QCOMPARE(Settings::boolValue(activePullKey), !initial);
        QCOMPARE(button->accessibleName(),
                 !initial ? QStringLiteral("Active Pull on") : QStringLiteral("Active Pull off"));

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->imageName(), image(initial));
        QVERIFY(Settings::contains(activePullKey));
        QCOMPARE(Settings::boolValue(activePullKey), initial);
    }

    void swatchClickSetsAndStoresOnlyItsColour()
    {
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.resize(600, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(markedSwatches(view, "headerTextPicker"),
                 QStringList{QStringLiteral("Header Colour: Plum (#3C122C)")});

        // The scheme changes during the click itself, so every view observing it repaints at once.
        QSignalSpy changed(&scheme, &ColourScheme::headerTextChanged);
        QAbstractButton* white =
            view.findChild<ColourPickerView*>(QStringLiteral("headerTextPicker"))->swatches().at(8);
        QCOMPARE(white->accessibleName(), QStringLiteral("Header Colour: White (#FFFFFF)"));
        QCOMPARE(white->toolTip(), QStringLiteral("White (#FFFFFF)"));
        QTest::mouseClick(white, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scheme.headerText(), Colour::rgb8(255, 255, 255));
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::HeaderText)),
                 std::optional<QString>(QStringLiteral("#FFFFFFFF")));
        for (const char* other :
             {Settings::Keys::HeaderBackground, Settings::Keys::BodyBackground, Settings::Keys::BodyText})
            QVERIFY2(!Settings::contains(QString::fromLatin1(other)), other);

        QCOMPARE(markedSwatches(view, "headerTextPicker"),
                 QStringList{QStringLiteral("Header Colour: White (#FFFFFF)")});
        // The body text row keeps its own colour, untouched by the pick.
        QCOMPARE(markedSwatches(view, "bodyTextPicker"), QStringList{QStringLiteral("Body Text: Plum (#3C122C)")});
        // A swatch cell never changes size; only the drawn square does.
        QCOMPARE(white->size(), QSize(Constants::largeIconWidth, Constants::largeIconHeight));

        // The current swatch again: the same colour is stored again, nothing else moves.
        Settings::remove(QString::fromLatin1(Settings::Keys::HeaderText));
        QTest::mouseClick(white, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::HeaderText)),
                 std::optional<QString>(QStringLiteral("#FFFFFFFF")));
    }

    // A text colour and its background that read below 4.5:1 carry the caution mark in both rows of the pair,
    // saying why; a readable pick clears it. The other pair is left alone.
    void hardToReadPairsAreMarked()
    {
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto picker = [&view](const char* name) {
            return view.findChild<ColourPickerView*>(QLatin1String(name));
        };
        const auto marked = [&](const char* name) {
            return picker(name)->findChild<QWidget*>(QStringLiteral("contrastCaution"))->isVisible();
        };
        for (const char* name :
             {"headerBackgroundPicker", "headerTextPicker", "bodyBackgroundPicker", "bodyTextPicker"})
            QVERIFY2(!marked(name), name);

        // White on the lavender body.
        QTest::mouseClick(picker("bodyTextPicker")->swatches().at(8), Qt::LeftButton);
        QVERIFY(marked("bodyTextPicker") && marked("bodyBackgroundPicker"));
        QVERIFY(!marked("headerTextPicker") && !marked("headerBackgroundPicker"));
        QCOMPARE(picker("bodyTextPicker")->caution(),
                 QStringLiteral("Hard to read: text and background contrast 1.9:1, less than 4.5:1"));
        QCOMPARE(picker("bodyTextPicker")->swatches().at(0)->accessibleDescription(),
                 picker("bodyTextPicker")->caution());

        // A darker background for the white text mends it; the header's plum on plum does not read.
        QTest::mouseClick(picker("bodyBackgroundPicker")->swatches().at(6), Qt::LeftButton);
        QVERIFY(!marked("bodyTextPicker") && !marked("bodyBackgroundPicker"));
        QTest::mouseClick(picker("headerBackgroundPicker")->swatches().at(6), Qt::LeftButton);
        QVERIFY(marked("headerTextPicker") && marked("headerBackgroundPicker"));
        QCOMPARE(picker("headerTextPicker")->caution(),
                 QStringLiteral("Hard to read: text and background contrast 1.0:1, less than 4.5:1"));
        QVERIFY(picker("headerTextPicker")->swatches().at(0)->accessibleDescription().startsWith("Hard to read"));

        // The stored choices are the user's, readable or not.
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::BodyText)),
                 std::optional<QString>(QStringLiteral("#FFFFFFFF")));
    }

    // Header text on its own background leaves every entry unreadable: "Reset colours", from the keyboard, puts
    // back the shipped four, forgets the stored ones and clears the marks.
    void resetColours()
    {
        Settings::setString(QString::fromLatin1(Settings::Keys::HeaderBackground), QStringLiteral("#3C122CFF"));
        Settings::setString(QString::fromLatin1(Settings::Keys::BodyText), QStringLiteral("#FFFFFFFF"));
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* headerText = view.findChild<ColourPickerView*>(QStringLiteral("headerTextPicker"));
        QVERIFY(!headerText->caution().isEmpty());

        auto* reset = view.findChild<QPushButton*>(QStringLiteral("resetColoursButton"));
        QCOMPARE(reset->text(), QStringLiteral("Reset colours"));
        reset->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reset, Qt::Key_Space);
        QCOMPARE(scheme.headerBackground(), Constants::defaultHeaderBackground);
        QCOMPARE(scheme.headerText(), Constants::defaultHeaderText);
        QCOMPARE(scheme.bodyBackground(), Constants::defaultBodyBackground);
        QCOMPARE(scheme.bodyText(), Constants::defaultBodyText);
        for (const char* key : {Settings::Keys::HeaderBackground, Settings::Keys::HeaderText,
                                Settings::Keys::BodyBackground, Settings::Keys::BodyText})
            QVERIFY2(!Settings::contains(QString::fromLatin1(key)), key);
        QVERIFY(headerText->caution().isEmpty());
        QCOMPARE(markedSwatches(view, "headerBackgroundPicker"),
                 QStringList{QStringLiteral("Header Background: Mint (#A1E8C3)")});
        QCOMPARE(ColourScheme().bodyText(), Constants::defaultBodyText);
    }

    // Every swatch has a name of its own beside its code; a colour outside the palette has its code alone.
    void swatchNames()
    {
        QStringList names;
        for (const Colour& colour : Constants::palette) {
            const QString name = ColourPickerView::colourName(colour);
            QVERIFY2(name.endsWith(QStringLiteral(" (%1)").arg(ColourPickerView::displayName(colour))),
                     qPrintable(name));
            names.append(name.section(QLatin1Char(' '), 0, 0));
        }
        names.removeDuplicates();
        QCOMPARE(names.size(), qsizetype(Constants::palette.size()));
        QCOMPARE(ColourPickerView::colourName(Constants::defaultHeaderText), QStringLiteral("Plum (#3C122C)"));
        QCOMPARE(ColourPickerView::colourName(Colour::rgb8(1, 2, 3)), QStringLiteral("#010203"));
    }

    // Swatches are radio buttons to screen readers, and their action picks the colour as a click does.
    void swatchActionPicks()
    {
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractButton* yellow =
            view.findChild<ColourPickerView*>(QStringLiteral("headerBackgroundPicker"))->swatches().at(2);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(yellow);
        QCOMPARE(accessible->role(), QAccessible::RadioButton);
        QVERIFY(!accessible->state().checked);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(scheme.headerBackground(), Constants::palette.at(2));
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::HeaderBackground)),
                 std::optional<QString>(QStringLiteral("#F6E06EFF")));
        QVERIFY(accessible->state().checked);
        // Picking it again keeps it picked.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(accessible->state().checked);
    }

    // Tab stops once in each row, on its current colour, in reading order; the arrows pick within a row.
    void tabStopsOncePerRow()
    {
        Settings::setString(QString::fromLatin1(Settings::Keys::BodyBackground), QStringLiteral("red"));
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const auto swatch = [&view](const char* picker, int index) {
            return view.findChild<ColourPickerView*>(QLatin1String(picker))->swatches().at(index);
        };
        const QList<QWidget*> expected{view.findChild<QWidget*>(QStringLiteral("startAtLoginButton")),
                                       swatch("headerBackgroundPicker", 0), swatch("headerTextPicker", 6),
                                       // A colour outside the palette: the row's first swatch.
                                       swatch("bodyBackgroundPicker", 0), swatch("bodyTextPicker", 6),
                                       view.findChild<QWidget*>(QStringLiteral("resetColoursButton")),
                                       view.findChild<QWidget*>(QStringLiteral("exitButton"))};
        activePullButton(view)->setFocus(Qt::TabFocusReason);
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // Picking moves the row's stop to the new colour.
        swatch("headerBackgroundPicker", 0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(scheme.headerBackground(), Constants::palette.at(1));
        view.findChild<QWidget*>(QStringLiteral("startAtLoginButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), swatch("headerBackgroundPicker", 1));
    }

    void pickFromKeyboard()
    {
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<QAbstractButton*> swatches =
            view.findChild<ColourPickerView*>(QStringLiteral("bodyBackgroundPicker"))->swatches();
        swatches.at(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(swatches.at(2)->hasFocus());
        QTest::keyClick(swatches.at(2), Qt::Key_Space);
        QCOMPARE(scheme.bodyBackground(), Constants::palette.at(2));
        QCOMPARE(Settings::string(QString::fromLatin1(Settings::Keys::BodyBackground)),
                 std::optional<QString>(QStringLiteral("#F6E06EFF")));
    }

    void storedColoursMarkTheirSwatch_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("palette colour") << QStringLiteral("#DDA86AFF")
                                        << QStringList{QStringLiteral("Header Background: Caramel (#DDA86A)")};
        QTest::newRow("lower-case text") << QStringLiteral("#dda86aff")
                                         << QStringList{QStringLiteral("Header Background: Caramel (#DDA86A)")};
        QTest::newRow("system colour") << QStringLiteral("red") << QStringList{};
        QTest::newRow("not in the palette") << QStringLiteral("#123456FF") << QStringList{};
    }
    void storedColoursMarkTheirSwatch()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, marked);
        Settings::setString(QString::fromLatin1(Settings::Keys::HeaderBackground), stored);
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        QCOMPARE(markedSwatches(view, "headerBackgroundPicker"), marked);
        QCOMPARE(view.palette().color(QPalette::Window), Constants::defaultBodyBackground.toQColor());
    }

    // The switch writes and removes the login entry of this very binary, and shows what is on disk.
    void startAtLoginSwitch()
    {
        Autostart autostart(QCoreApplication::applicationFilePath());
        QVERIFY(autostart.setEnabled(false).isSuccess());
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        auto* button = view.findChild<IconButton*>(QStringLiteral("startAtLoginButton"));
        QVERIFY(button);
        QCOMPARE(button->imageName(), QStringLiteral("Cancel Colour"));
        button->click();
        QVERIFY(autostart.isEnabled());
        QCOMPARE(button->imageName(), QStringLiteral("Check Mark Colour"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Start at login on"));
        QFile entry(autostart.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains(
            "Exec=" + Autostart::quotedForExec(QCoreApplication::applicationFilePath()).toUtf8() + " --login\n"));
        button->click();
        QVERIFY(!autostart.isEnabled());
        QCOMPARE(button->imageName(), QStringLiteral("Cancel Colour"));
    }

    void exitAsksToQuit()
    {
        ColourScheme scheme;
        ConfigurationView view(&scheme);
        QSignalSpy quit(&view, &ConfigurationView::quitRequested);
        auto* exit = view.findChild<IconButton*>(QStringLiteral("exitButton"));
        QCOMPARE(exit->imageName(), QStringLiteral("Exit Colour"));
        QCOMPARE(exit->toolTip(), QStringLiteral("Quit Ledgerly"));
        QTest::mouseClick(exit, Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
    }
};

LEDGERLY_GUI_TEST_MAIN(ConfigurationViewTest)
#include "tst_configuration_view.moc"
