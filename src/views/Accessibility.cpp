/*
 * Gives chosen widgets an accessible role through one process-wide factory. setRole and
 * setButtonRole tag a widget with dynamic properties and install the factory, and when Qt asks for
 * a tagged widget's interface the factory builds a QAccessibleWidget with that role, or a
 * ButtonAccessible for buttons. For untagged widgets it returns nullptr, leaving them to Qt's own
 * interfaces. Tags must be set before the interface is first made, since Qt keeps the interface
 * once built.
 */
#include "views/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace ledgerly {

namespace {

constexpr char roleProperty[] = "ledgerlyAccessibleRole";
constexpr char buttonProperty[] = "ledgerlyAccessibleButton";

// A checkable button whose action is its click: Qt's own interface toggles the checked state instead, which
// neither switches a tab nor picks a colour.
class ButtonAccessible final : public QAccessibleWidget
{
public:
    ButtonAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // An empty accessible name falls back to the button's text, for example "Week".
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // A page tab reports its checked state as selected rather than checked, as tab lists are
        // read.
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = button()->isChecked();
        } else if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        // Press comes first and only while enabled; the base class's actions follow it.
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        // A request to toggle also clicks, so it switches a tab or picks a colour instead of just
        // flipping the checked state.
        if (actionName == pressAction() || actionName == toggleAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // nullptr lets Qt fall back to its other factories and built-in interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // The role is stored as an int in the property and cast back here.
    const auto accessibleRole = static_cast<QAccessible::Role>(role.toInt());
    if (object->property(buttonProperty).toBool())
        return new ButtonAccessible(static_cast<QAbstractButton*>(widget), accessibleRole);
    return new QAccessibleWidget(widget, accessibleRole);
}

// Factories are process-wide in Qt; this one only answers for widgets that carry the role property.
void installFactory()
{
    // call_once installs the factory a single time, however many widgets are tagged and from
    // whichever thread.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&factory); });
}

} // namespace

void Accessibility::setButtonRole(QAbstractButton* button, QAccessible::Role role)
{
    installFactory();
    button->setProperty(buttonProperty, true);
    button->setProperty(roleProperty, static_cast<int>(role));
}

void Accessibility::setRole(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(roleProperty, static_cast<int>(role));
}

} // namespace ledgerly
