#include "views/PullStatusLabel.h"

#include <QLocale>

namespace ledgerly {

PullStatusLabel::PullStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("pullStatus"));
    setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    setVisible(false);
}

void PullStatusLabel::showPull(const QDateTime& end, const QString& failure)
{
    setVisible(end.isValid());
    if (!end.isValid())
        return;
    const QString time = QLocale().toString(end.toLocalTime().time(), QLocale::ShortFormat);
    setText(failure.isEmpty() ? tr("Pulled at %1").arg(time) : tr("Pull at %1 failed").arg(time));
    setToolTip(failure);
    setAccessibleDescription(failure);
}

} // namespace ledgerly
