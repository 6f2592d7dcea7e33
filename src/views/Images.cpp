#include "views/Images.h"

#include <QFile>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>
#include <utility>

Q_LOGGING_CATEGORY(lcImages, "ledgerly.views.images")

namespace ledgerly {

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/images/%1.svg").arg(name);
}

// Draws the renderer's picture into `rect`, scaled to fit and centred.
void renderFitted(QSvgRenderer& renderer, QPainter& painter, const QRectF& rect)
{
    QSizeF picture = renderer.defaultSize();
    if (picture.isEmpty())
        picture = rect.size();
    picture.scale(rect.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), picture);
    target.moveCenter(rect.center());
    renderer.render(&painter, target);
}

// Renders the SVG at whatever size and scale a widget asks for, instead of scaling a cached bitmap. Every mode
// draws the image as it is: the set has its own muted forms ("Dump", "Sync", ...) for disabled buttons, and
// fading those again would make them unreadable.
class SvgIconEngine final : public QIconEngine
{
public:
    explicit SvgIconEngine(QString name)
        : m_name(std::move(name))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, Images::pixmap(m_name, rect.size(), ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return Images::pixmap(m_name, size, 1.0); }

    // QIcon asks for `size` in device pixels here and sets the pixmap's ratio itself afterwards.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QString key() const override { return QStringLiteral("ledgerly-svg"); }

    QIconEngine* clone() const override { return new SvgIconEngine(m_name); }

    QString iconName() override { return m_name; }

    bool isNull() override { return !Images::contains(m_name); }

private:
    QString m_name;
};

} // namespace

QStringList Images::names()
{
    return {
        QStringLiteral("Cupcake White"),
        QStringLiteral("Cupcake Colour"),
        QStringLiteral("Cupcake Dark"),
        QStringLiteral("Gears Colour"),
        QStringLiteral("Turn Back Colour"),
        QStringLiteral("Check Mark Colour"),
        QStringLiteral("Cancel Colour"),
        QStringLiteral("Dump"),
        QStringLiteral("Dump Colour"),
        QStringLiteral("Sync"),
        QStringLiteral("Sync Colour"),
        QStringLiteral("Unicorn"),
        QStringLiteral("Add Colour"),
        QStringLiteral("Remove Colour"),
        QStringLiteral("File"),
        QStringLiteral("File Colour"),
        QStringLiteral("Send"),
        QStringLiteral("Download"),
        QStringLiteral("Download Colour"),
        QStringLiteral("Caution Colour"),
        QStringLiteral("Exit Colour"),
    };
}

bool Images::contains(const QString& name)
{
    if (!QFile::exists(resourcePath(name)))
        return false;
    QSvgRenderer renderer(resourcePath(name));
    return renderer.isValid();
}

QIcon Images::icon(const QString& name)
{
    if (!Images::contains(name)) {
        qCWarning(lcImages) << "No image named" << name;
        return {};
    }
    // QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine(name));
}

QPixmap Images::pixmap(const QString& name, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty() || devicePixelRatio <= 0)
        return {};
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) {
        qCWarning(lcImages) << "No image named" << name;
        return {};
    }
    QPixmap image(size * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderFitted(renderer, painter, QRectF(QPointF(), QSizeF(size)));
    return image;
}

QPixmap Images::arrow(const QColor& colour, Qt::ArrowType direction, qreal devicePixelRatio)
{
    const bool left = direction == Qt::LeftArrow;
    QPixmap pixmap(QSize(16, 16) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = left ? 5 : 11;
    const qreal back = left ? 10.5 : 5.5;
    painter.drawPolyline(QPolygonF{QPointF(back, 2.5), QPointF(tip, 8), QPointF(back, 13.5)});
    return pixmap;
}

} // namespace ledgerly
