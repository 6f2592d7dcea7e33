#include "TestEnvironment.h"
#include "platform/Settings.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QSignalSpy>

using namespace ledgerly;

namespace {

// The four colours of the scheme, addressed by index in their declaration order.
enum Property
{
    HeaderBackground,
    HeaderText,
    BodyBackground,
    BodyText
};

QString keyOf(int property)
{
    const char* keys[] = {Settings::Keys::HeaderBackground, Settings::Keys::HeaderText, Settings::Keys::BodyBackground,
                          Settings::Keys::BodyText};
    return QString::fromLatin1(keys[property]);
}

Colour defaultOf(int property)
{
    const Colour defaults[] = {Constants::defaultHeaderBackground, Constants::defaultHeaderText,
                               Constants::defaultBodyBackground, Constants::defaultBodyText};
    return defaults[property];
}

Colour get(const ColourScheme& scheme, int property)
{
    switch (property) {
    case HeaderBackground:
        return scheme.headerBackground();
    case HeaderText:
        return scheme.headerText();
    case BodyBackground:
        return scheme.bodyBackground();
    default:
        return scheme.bodyText();
    }
}

void set(ColourScheme& scheme, int property, const Colour& colour)
{
    switch (property) {
    case HeaderBackground:
        return scheme.setHeaderBackground(colour);
    case HeaderText:
        return scheme.setHeaderText(colour);
    case BodyBackground:
        return scheme.setBodyBackground(colour);
    default:
        return scheme.setBodyText(colour);
    }
}

void save(const ColourScheme& scheme, int property)
{
    switch (property) {
    case HeaderBackground:
        return scheme.saveHeaderBackground();
    case HeaderText:
        return scheme.saveHeaderText();
    case BodyBackground:
        return scheme.saveBodyBackground();
    default:
        return scheme.saveBodyText();
    }
}

} // namespace

namespace ledgerly {
char* toString(const Colour& colour)
{
    return qstrdup(colour.text().toUtf8().constData());
}
} // namespace ledgerly

class ColourSchemeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        for (int property = HeaderBackground; property <= BodyText; ++property)
            Settings::remove(keyOf(property));
    }

    void firstLaunchUsesTheDefaults()
    {
        const ColourScheme scheme;
        QCOMPARE(scheme.headerBackground().toQColor(), QColor(0xA1, 0xE8, 0xC3));
        QCOMPARE(scheme.headerText().toQColor(), QColor(0x3C, 0x12, 0x2C));
        QCOMPARE(scheme.bodyBackground().toQColor(), QColor(0xB1, 0xB6, 0xE1));
        QCOMPARE(scheme.bodyText().toQColor(), QColor(0x3C, 0x12, 0x2C));
        // Loading never writes back.
        for (int property = HeaderBackground; property <= BodyText; ++property)
            QVERIFY(!Settings::contains(keyOf(property)));
    }

    // A choice stored before the default changed stays as the user made it, white included.
    void storedWhiteBodyTextStays()
    {
        Settings::setString(keyOf(BodyText), QStringLiteral("#FFFFFFFF"));
        const ColourScheme scheme;
        QCOMPARE(scheme.bodyText(), Colour::rgb8(255, 255, 255));
        // White is still offered in the palette, in its place.
        QCOMPARE(Constants::palette[8], Colour::rgb8(255, 255, 255));
    }

    // Every text of the default scheme on the background it is drawn on reads at WCAG AA or better.
    void defaultSchemeIsReadable_data()
    {
        QTest::addColumn<Colour>("text");
        QTest::addColumn<Colour>("background");
        QTest::addColumn<double>("expected");
        // Title, tabs and entry fields.
        QTest::newRow("header text on header background")
            << Constants::defaultHeaderText << Constants::defaultHeaderBackground << 11.29;
        // Day title, headings, settings.
        QTest::newRow("body text on body background")
            << Constants::defaultBodyText << Constants::defaultBodyBackground << 8.10;
    }
    void defaultSchemeIsReadable()
    {
        QFETCH(Colour, text);
        QFETCH(Colour, background);
        QFETCH(double, expected);
        const double ratio = Colour::contrastRatio(text.toQColor(), background.toQColor());
        QVERIFY2(ratio >= Colour::readableContrast, qPrintable(QString::number(ratio)));
        QVERIFY2(qAbs(ratio - expected) < 0.01, qPrintable(QString::number(ratio)));
    }

    // The ratio itself, against values worked out by hand from WCAG 2's formula; the order of the pair does not
    // matter.
    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("same colour") << QColor(0xB1, 0xB6, 0xE1) << QColor(0xB1, 0xB6, 0xE1) << 1.0;
        QTest::newRow("old default: white on lavender") << QColor(Qt::white) << QColor(0xB1, 0xB6, 0xE1) << 1.97;
        QTest::newRow("mid grey on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    }
    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        const double ratio = Colour::contrastRatio(a, b);
        QVERIFY2(qAbs(ratio - expected) < 0.01, qPrintable(QString::number(ratio)));
    }

    void loading_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Colour>("expected");

        const Colour mint = Colour::rgb8(204, 243, 226);
        const Colour defaultBody = Constants::defaultBodyBackground;
        QTest::newRow("system name") << int(HeaderBackground) << "red" << Colour::system(Colour::System::Red);
        QTest::newRow("capitalised name") << int(HeaderBackground) << "Red" << Constants::defaultHeaderBackground;
        QTest::newRow("name with a leading space") << int(HeaderText) << " red" << Constants::defaultHeaderText;
        QTest::newRow("name with a trailing space") << int(HeaderText) << "red " << Constants::defaultHeaderText;
        QTest::newRow("accent") << int(BodyText) << "AccentColorProvider()" << Colour::system(Colour::System::Accent);
        QTest::newRow("accent in lower case") << int(BodyText) << "accentcolorprovider()" << Constants::defaultBodyText;
        QTest::newRow("primary") << int(BodyText) << "primary" << Colour::system(Colour::System::Primary);
        QTest::newRow("secondary") << int(HeaderText) << "secondary" << Colour::system(Colour::System::Secondary);
        QTest::newRow("hex") << int(BodyBackground) << "#CCF3E2FF" << mint;
        QTest::newRow("lower-case hex") << int(BodyBackground) << "#ccf3e2ff" << mint;
        QTest::newRow("characters after the ninth") << int(BodyBackground) << "#CCF3E2FF00" << mint;
        QTest::newRow("non-hex after the ninth") << int(BodyBackground) << "#CCF3E2FFzz" << mint;
        QTest::newRow("opacity") << int(HeaderBackground) << "#0A141E80" << Colour::rgb8(10, 20, 30, 128);
        QTest::newRow("too short") << int(BodyBackground) << "#12" << defaultBody;
        QTest::newRow("seven digits") << int(BodyBackground) << "#CCF3E2F" << defaultBody;
        QTest::newRow("not hex") << int(BodyBackground) << "#GG0000FF" << defaultBody;
        QTest::newRow("sign inside a pair") << int(BodyBackground) << "#+F0000FF" << defaultBody;
        QTest::newRow("no hash") << int(BodyBackground) << "CCF3E2FF" << defaultBody;
        QTest::newRow("empty") << int(BodyBackground) << "" << defaultBody;
    }

    void loading()
    {
        QFETCH(int, property);
        QFETCH(QString, stored);
        QFETCH(Colour, expected);

        Settings::setString(keyOf(property), stored);
        const ColourScheme scheme;
        QCOMPARE(get(scheme, property), expected);
        for (int other = HeaderBackground; other <= BodyText; ++other) {
            if (other != property)
                QCOMPARE(get(scheme, other), defaultOf(other));
        }
        // A text that reads as nothing is left as it was.
        QCOMPARE(Settings::string(keyOf(property)), std::optional<QString>(stored));
    }

    void saveAndRelaunch_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<Colour>("colour");
        QTest::addColumn<QString>("text");

        QTest::newRow("palette colour 3") << int(HeaderBackground) << Constants::palette[2] << "#F6E06EFF";
        QTest::newRow("white") << int(HeaderText) << Constants::palette[8] << "#FFFFFFFF";
        QTest::newRow("translucent") << int(BodyBackground) << Colour::rgb8(10, 20, 30, 128) << "#0A141E80";
        QTest::newRow("system colour") << int(BodyText) << Colour::system(Colour::System::Red) << "red";
        QTest::newRow("accent") << int(HeaderText) << Colour::system(Colour::System::Accent) << "AccentColorProvider()";
    }

    void saveAndRelaunch()
    {
        QFETCH(int, property);
        QFETCH(Colour, colour);
        QFETCH(QString, text);

        {
            ColourScheme scheme;
            set(scheme, property, colour);
            save(scheme, property);
        }
        QCOMPARE(Settings::string(keyOf(property)), std::optional<QString>(text));
        const ColourScheme relaunched;
        QCOMPARE(get(relaunched, property), colour);
    }

    void savingWritesOnlyItsKey_data()
    {
        QTest::addColumn<int>("property");
        QTest::newRow("header background") << int(HeaderBackground);
        QTest::newRow("header text") << int(HeaderText);
        QTest::newRow("body background") << int(BodyBackground);
        QTest::newRow("body text") << int(BodyText);
    }

    void savingWritesOnlyItsKey()
    {
        QFETCH(int, property);

        ColourScheme scheme;
        for (int each = HeaderBackground; each <= BodyText; ++each)
            set(scheme, each, Constants::palette[std::size_t(each) + 1]);
        save(scheme, property);

        for (int each = HeaderBackground; each <= BodyText; ++each) {
            if (each == property)
                QCOMPARE(Settings::string(keyOf(each)),
                         std::optional<QString>(Constants::palette[std::size_t(each) + 1].text()));
            else
                QVERIFY2(!Settings::contains(keyOf(each)), qPrintable(keyOf(each)));
        }
    }

    void assignmentAnnouncesAChangeButDoesNotStore()
    {
        ColourScheme scheme;
        QSignalSpy own(&scheme, &ColourScheme::headerTextChanged);
        QSignalSpy any(&scheme, &ColourScheme::changed);
        QSignalSpy other(&scheme, &ColourScheme::bodyTextChanged);

        scheme.setHeaderText(Constants::palette[8]);
        QCOMPARE(own.count(), 1);
        QCOMPARE(any.count(), 1);
        QCOMPARE(other.count(), 0);
        QCOMPARE(scheme.headerText(), Constants::palette[8]);
        QVERIFY(!Settings::contains(keyOf(HeaderText)));

        // The current colour picked again changes nothing.
        scheme.setHeaderText(Colour::rgb8(255, 255, 255));
        QCOMPARE(own.count(), 1);
        QCOMPARE(any.count(), 1);
    }

    void colourValues()
    {
        // Same kind and same components make equal colours; a system colour never equals an sRGB one.
        QCOMPARE(Colour::rgb8(255, 0, 0), Colour::srgb(1, 0, 0));
        QVERIFY(Colour::system(Colour::System::Red) != Colour::rgb8(255, 69, 58));
        QVERIFY(Colour::system(Colour::System::Red) != Colour::system(Colour::System::Pink));
        QVERIFY(Colour::rgb8(1, 2, 3, 255) != Colour::rgb8(1, 2, 3, 254));

        // Every palette colour reads back from its own text, and the texts are those the picker shows.
        QStringList texts;
        for (const Colour& colour : Constants::palette) {
            QCOMPARE(ColourScheme::parseColour(colour.text()), std::optional<Colour>(colour));
            texts << colour.text();
        }
        const QStringList expected = {"#A1E8C3FF", "#CCF3E2FF", "#F6E06EFF", "#FBF2AAFF", "#C668B9FF", "#E1BDFCFF",
                                      "#3C122CFF", "#B1B6E1FF", "#FFFFFFFF", "#DDA86AFF", "#D789B9FF"};
        QCOMPARE(texts, expected);

        // Every system colour round-trips through its name and paints as something.
        for (int i = int(Colour::System::Accent); i <= int(Colour::System::Yellow); ++i) {
            const Colour colour = Colour::system(Colour::System(i));
            QCOMPARE(ColourScheme::parseColour(colour.text()), std::optional<Colour>(colour));
            QVERIFY(colour.toQColor().isValid());
        }
    }
};

LEDGERLY_GUI_TEST_MAIN(ColourSchemeTest)
#include "tst_colour_scheme.moc"
