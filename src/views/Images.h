#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ledgerly {

// Ledgerly's named images ("Sync Colour", "Unicorn", ...), drawn from the SVGs compiled into the ":/images"
// resource. Rendering the vector source at the size asked for keeps icons crisp on every screen scale.
class Images final
{
public:
    Images() = delete;

    // Every image name Ledgerly ships.
    static QStringList names();

    // True when an image of that name is in the resource and parses as SVG.
    static bool contains(const QString& name);

    // An icon that renders the SVG afresh for each size and scale it is asked for. Null if the name is unknown.
    static QIcon icon(const QString& name);

    // The image drawn into a transparent pixmap of `size` device-independent pixels at `devicePixelRatio`,
    // aspect ratio kept and centred. Null if the name is unknown or the size is empty.
    static QPixmap pixmap(const QString& name, QSize size, qreal devicePixelRatio = 1.0);

    // A 16 x 16 arrow head pointing left or right (the day steps, the calendar's month bar), drawn in `colour`
    // so that it follows the scheme.
    static QPixmap arrow(const QColor& colour, Qt::ArrowType direction, qreal devicePixelRatio = 1.0);
};

} // namespace ledgerly
