#include "views/TypeToAdd.h"

#include <QKeyEvent>
#include <algorithm>

namespace ledgerly {

TypeToAdd::TypeToAdd(QObject* parent)
    : QObject(parent)
{}

void TypeToAdd::watch(QObject* control)
{
    control->installEventFilter(this);
}

bool TypeToAdd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Q_EMIT addRequested(QString());
        return true;
    }
    // Text a user types: no shortcut (Ctrl, Alt, Meta), nothing unprintable, and no Space (which presses the
    // button) unless it comes between the letters of a note on its way.
    const Qt::KeyboardModifiers chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = key->text();
    const bool collecting = m_collecting && m_collecting();
    if (chord == Qt::NoModifier && !text.isEmpty() && (key->key() != Qt::Key_Space || collecting) &&
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); })) {
        Q_EMIT addRequested(text);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ledgerly
