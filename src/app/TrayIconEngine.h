#pragma once

#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QString>

namespace ledgerly {

// The tray icon's pixmaps: one PNG for each size, drawn at the build, read the first time that size is asked
// for. An XEmbed tray asks for one size, a StatusNotifierItem host for all of them; decoding every size at
// start-up only delayed the icon. As Qt's own pixmap icons do, a size in between is scaled down from the next
// larger one, and nothing is scaled up.
class TrayIconEngine final : public QIconEngine
{
public:
    // Reads ":/tray/<name> <size>.png" for each of sizes (square, in pixels).
    TrayIconEngine(QString name, QList<int> sizes);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // QIcon asks for `size` in device pixels here and sets the pixmap's ratio itself afterwards.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    bool isNull() override;

private:
    // The smallest size that covers wanted, or the largest there is.
    int sizeFor(const QSize& wanted) const;
    QPixmap read(int size);

    QString m_name;
    QList<int> m_sizes; // ascending
    QHash<int, QPixmap> m_read;
};

} // namespace ledgerly
