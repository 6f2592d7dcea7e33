#include "views/VisibilityStyle.h"

#include <QWidget>

namespace ledgerly {

void VisibilityStyle::apply(QWidget* widget, bool hidden)
{
    QSizePolicy policy = widget->sizePolicy();
    if (!policy.retainSizeWhenHidden()) {
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    widget->setVisible(!hidden);
}

} // namespace ledgerly
