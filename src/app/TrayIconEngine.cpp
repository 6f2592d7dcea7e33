#include "app/TrayIconEngine.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace ledgerly {

TrayIconEngine::TrayIconEngine(QString name, QList<int> sizes)
    : m_name(std::move(name))
    , m_sizes(std::move(sizes))
{
    std::sort(m_sizes.begin(), m_sizes.end());
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (size.isEmpty() || m_sizes.isEmpty())
        return {};
    const QPixmap read = this->read(sizeFor(size));
    if (read.isNull() || (read.width() <= size.width() && read.height() <= size.height()))
        return read;
    return read.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap TrayIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal)
{
    return pixmap(size, mode, state);
}

void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    QRect target(QPoint(), picture.size() / ratio);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, picture);
}

QSize TrayIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (m_sizes.isEmpty())
        return {};
    const int side = std::min({size.width(), size.height(), m_sizes.last()});
    return QSize(side, side);
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int size : std::as_const(m_sizes))
        sizes.append(QSize(size, size));
    return sizes;
}

QString TrayIconEngine::key() const
{
    return QStringLiteral("ledgerly-tray");
}

QIconEngine* TrayIconEngine::clone() const
{
    return new TrayIconEngine(*this);
}

bool TrayIconEngine::isNull()
{
    return m_sizes.isEmpty();
}

int TrayIconEngine::sizeFor(const QSize& wanted) const
{
    const int side = std::max(wanted.width(), wanted.height());
    const auto covering = std::lower_bound(m_sizes.begin(), m_sizes.end(), side);
    return covering == m_sizes.end() ? m_sizes.last() : *covering;
}

QPixmap TrayIconEngine::read(int size)
{
    const auto known = m_read.constFind(size);
    if (known != m_read.constEnd())
        return *known;
    QImageReader reader(QStringLiteral(":/tray/%1 %2.png").arg(m_name).arg(size), "PNG");
    // Or Qt loads every image format plugin to ask whether it reads PNG better.
    reader.setAutoDetectImageFormat(false);
    const QPixmap read = QPixmap::fromImage(reader.read());
    m_read.insert(size, read);
    return read;
}

} // namespace ledgerly
