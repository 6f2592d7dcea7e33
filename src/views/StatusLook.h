#pragma once

#include "views/theme/Constants.h"

#include <QSize>
#include <QString>

class QWidget;

namespace ledgerly {

class IconButton;

// What the parts of the status view share of their look: the large buttons and the soft shadow around them.
namespace StatusLook {

inline constexpr qreal iconShadowRadius = 5;

inline QSize largeIconSize()
{
    return QSize(Constants::largeIconWidth, Constants::largeIconHeight);
}

// A soft black shadow around widget.
void addShadow(QWidget* widget, qreal radius = iconShadowRadius);
// A large image button, named objectName for tests and label for people.
IconButton* largeButton(const QString& imageName, const QString& objectName, const QString& label, QWidget* parent);

} // namespace StatusLook

} // namespace ledgerly
