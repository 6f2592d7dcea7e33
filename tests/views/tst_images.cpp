#include "TestEnvironment.h"
#include "views/Images.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

using namespace ledgerly;

namespace {

// Fraction of pixels that are not fully transparent.
double coverage(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype painted = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            painted += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return double(painted) / double(argb.width() * argb.height());
}

} // namespace

class TestImages final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyName_data();
    void everyName();
    void staysInsideQtsSvgProfile_data();
    void staysInsideQtsSvgProfile();
    void iconRendersAtTheDeviceScale();
    void unknownNameGivesNothing();
    void keepsAspectRatioInAWideBox();
};

void TestImages::everyName_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : Images::names())
        QTest::newRow(qPrintable(name)) << name;
}

// Each image is in the resource, parses, is square, and draws something, but not a filled square, at the
// sizes the app uses it: tray (16), row buttons (22), header buttons (32), the empty day (200).
void TestImages::everyName()
{
    QFETCH(QString, name);
    QVERIFY(Images::contains(name));
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF().width(), renderer.viewBoxF().height());

    for (const int side : {16, 22, 32, 200}) {
        const QPixmap pixmap = Images::pixmap(name, QSize(side, side), 1.0);
        QCOMPARE(pixmap.size(), QSize(side, side));
        const double painted = coverage(pixmap.toImage());
        QVERIFY2(painted > 0.1, qPrintable(QStringLiteral("%1 at %2 px is nearly empty").arg(name).arg(side)));
        QVERIFY2(painted < 0.95,
                 qPrintable(QStringLiteral("%1 at %2 px has no transparent background").arg(name).arg(side)));
    }
    QVERIFY(!Images::icon(name).isNull());
}

void TestImages::staysInsideQtsSvgProfile_data()
{
    everyName_data();
}

// Qt's renderer implements SVG Tiny 1.2: anything outside it is dropped silently or drawn differently, and
// raster images or text would not stay crisp or would depend on installed fonts.
void TestImages::staysInsideQtsSvgProfile()
{
    QFETCH(QString, name);
    QFile file(QStringLiteral(":/images/%1.svg").arg(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList unsupported = {"image",   "text",          "filter", "mask", "clipPath",
                                     "pattern", "foreignObject", "style",  "use",  "symbol"};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        QVERIFY2(!unsupported.contains(xml.name().toString()), qPrintable(xml.name().toString()));
        QVERIFY2(!xml.attributes().hasAttribute(QStringLiteral("style")), qPrintable(xml.name().toString()));
        QVERIFY2(!xml.attributes().hasAttribute(QStringLiteral("class")), qPrintable(xml.name().toString()));
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

// On a 2x screen the icon must be drawn from the vector source at twice the pixels, not upscaled.
void TestImages::iconRendersAtTheDeviceScale()
{
    const QIcon icon = Images::icon(QStringLiteral("Sync Colour"));
    const QPixmap sharp = icon.pixmap(QSize(32, 32), 2.0);
    QCOMPARE(sharp.deviceIndependentSize().toSize(), QSize(32, 32));
    QCOMPARE(sharp.size(), QSize(64, 64));
    QImage expected = Images::pixmap(QStringLiteral("Sync Colour"), QSize(64, 64), 1.0).toImage();
    expected.setDevicePixelRatio(2.0);
    QCOMPARE(sharp.toImage().convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));

    // A disabled button shows the image itself: the plain images are already the muted forms.
    const QIcon send = Images::icon(QStringLiteral("Send"));
    QCOMPARE(send.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage(),
             send.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage());

    const QPixmap direct = Images::pixmap(QStringLiteral("Unicorn"), QSize(100, 100), 1.5);
    QCOMPARE(direct.size(), QSize(150, 150));
    QCOMPARE(direct.devicePixelRatio(), 1.5);
}

void TestImages::unknownNameGivesNothing()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No image named")));
    QVERIFY(Images::icon(QStringLiteral("Rainbow")).isNull());
    QVERIFY(!Images::contains(QStringLiteral("Rainbow")));
    QVERIFY(Images::pixmap(QStringLiteral("Unicorn"), QSize(0, 10), 1.0).isNull());
}

// A button frame that is not square draws the image centred at its natural proportions, not stretched.
void TestImages::keepsAspectRatioInAWideBox()
{
    const QImage wide = Images::pixmap(QStringLiteral("Add Colour"), QSize(96, 32), 1.0).toImage();
    const QImage square = Images::pixmap(QStringLiteral("Add Colour"), QSize(32, 32), 1.0).toImage();
    QCOMPARE(wide.copy(32, 0, 32, 32).convertToFormat(QImage::Format_ARGB32),
             square.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(coverage(wide.copy(0, 0, 32, 32)), 0.0);
    QCOMPARE(coverage(wide.copy(64, 0, 32, 32)), 0.0);
}

LEDGERLY_GUI_TEST_MAIN(TestImages)
#include "tst_images.moc"
