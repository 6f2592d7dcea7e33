// render_icon SVG PNG SIZE: draws an SVG into a square PNG of SIZE pixels, for the icon sizes the desktop asks for.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    bool sizeOk = false;
    const int size = arguments.value(3).toInt(&sizeOk);
    QSvgRenderer renderer(arguments.value(1));
    if (arguments.size() != 4 || !sizeOk || size <= 0 || !renderer.isValid()) {
        QTextStream(stderr) << "usage: render_icon SVG PNG SIZE (a readable SVG, a size in pixels)\n";
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(arguments.value(2), "PNG")) {
        QTextStream(stderr) << "render_icon: cannot write " << arguments.value(2) << '\n';
        return 1;
    }
    return 0;
}
