#pragma once

#include <QAccessible>

class QAbstractButton;
class QWidget;

namespace ledgerly {

// What screen readers and dictation tools are told about Ledgerly's own controls, beyond what Qt infers from
// the widget class: a tab is a page tab rather than a check box, a swatch a radio button, and the action such a
// control offers is its click, never a bare toggle of its checked state.
class Accessibility final
{
public:
    Accessibility() = delete;

    // Exposes button with role (PageTab, RadioButton, ...): checked shows as selected (a tab) or checked (any
    // other), and its one action clicks it. Call before anything asks for the button's accessible interface.
    static void setButtonRole(QAbstractButton* button, QAccessible::Role role);
    // Exposes widget, a container or a plain widget, with role (PageTabList, Notification, ...).
    static void setRole(QWidget* widget, QAccessible::Role role);
};

} // namespace ledgerly
