#include "views/StatusLook.h"

#include "views/IconButton.h"

#include <QGraphicsDropShadowEffect>

namespace ledgerly::StatusLook {

void addShadow(QWidget* widget, qreal radius)
{
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor(0, 0, 0, 84)); // 33 % black
    shadow->setBlurRadius(radius);
    shadow->setOffset(0, 0);
    widget->setGraphicsEffect(shadow);
}

IconButton* largeButton(const QString& imageName, const QString& objectName, const QString& label, QWidget* parent)
{
    auto* button = new IconButton(imageName, largeIconSize(), iconShadowRadius, parent);
    button->setObjectName(objectName);
    button->setLabel(label);
    return button;
}

} // namespace ledgerly::StatusLook
