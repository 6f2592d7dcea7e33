#pragma once

#include "views/theme/Colour.h"

#include <QList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;

namespace ledgerly {

// One row of square swatches, one per palette colour, in palette order. The swatch of the bound colour is
// drawn larger with a wider shadow; a bound colour outside the palette marks none. Each swatch is named by
// colourName() in its tooltip and, after the row's name, for screen readers. A click writes the
// swatch's colour through the binding, then calls onPick with it. Left and Right move between swatches.
class ColourPickerView final : public QWidget
{
    Q_OBJECT
public:
    // Two-way access to the colour being chosen.
    struct Binding
    {
        std::function<Colour()> get;
        std::function<void(const Colour&)> set;
    };

    // name is what the row is called ("Header Background"); screen readers hear it with each swatch's colour.
    ColourPickerView(const QString& name, Binding colour, std::function<void(const Colour&)> onPick,
                     QWidget* parent = nullptr);

    // The bound colour, read now.
    Colour colour() const { return m_colour.get(); }
    // The swatch buttons, in palette order.
    const QList<QAbstractButton*>& swatches() const { return m_swatches; }
    // Reads the bound colour again and marks its swatch; call when the colour changed elsewhere.
    void refresh();
    // Shows the caution mark after the swatches, saying why; an empty reason hides it.
    void setCaution(const QString& reason);
    // Why the caution mark shows; empty while it does not.
    QString caution() const;

    // "#RRGGBB" for an opaque colour, the stored text otherwise.
    static QString displayName(const Colour& colour);
    // What a swatch is called: "Plum (#3C122C)" for a palette colour, displayName() for any other.
    static QString colourName(const Colour& colour);

private:
    void pick(const Colour& colour);

    Binding m_colour;
    std::function<void(const Colour&)> m_onPick;
    QList<QAbstractButton*> m_swatches;
    QLabel* m_caution;
};

} // namespace ledgerly
