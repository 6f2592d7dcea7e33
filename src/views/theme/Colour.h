#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <optional>

namespace ledgerly {

// A colour of the popover: either an sRGB colour with opacity (each component 0...1), or one of the named
// system colours, whose actual value comes from the desktop's palette when it is drawn. Two colours are equal
// when they are of the same kind with the same components.
class Colour final
{
public:
    // The named system colours, in the order the reader tries them.
    enum class System
    {
        Accent,
        Black,
        Blue,
        Gray,
        Green,
        Orange,
        Pink,
        Primary,
        Purple,
        Red,
        Secondary,
        White,
        Yellow
    };

    // Opaque black.
    constexpr Colour() = default;

    static constexpr Colour srgb(double red, double green, double blue, double opacity = 1.0)
    {
        Colour c;
        c.m_red = red;
        c.m_green = green;
        c.m_blue = blue;
        c.m_opacity = opacity;
        return c;
    }
    // From 8-bit channels, each divided by 255.
    static constexpr Colour rgb8(int red, int green, int blue, int opacity = 255)
    {
        return srgb(red / 255.0, green / 255.0, blue / 255.0, opacity / 255.0);
    }
    static constexpr Colour system(System name)
    {
        Colour c;
        c.m_system = name;
        return c;
    }

    constexpr bool isSystem() const { return m_system.has_value(); }
    // The system colour's name, or nothing for an sRGB colour.
    constexpr std::optional<System> systemColour() const { return m_system; }
    // The components of an sRGB colour (0 for a system colour).
    constexpr double red() const { return m_red; }
    constexpr double green() const { return m_green; }
    constexpr double blue() const { return m_blue; }
    constexpr double opacity() const { return m_opacity; }

    // The stored text: "#RRGGBBAA" (upper-case hex) for sRGB, the system colour's name otherwise.
    QString text() const;
    // The colour to paint with; system colours are resolved against the application's current palette.
    QColor toQColor() const;

    // The name a system colour is stored under ("AccentColorProvider()", "black", ..., "yellow").
    static QString systemName(System name);

    // The colour as a style sheet writes it: "rgba(r, g, b, a)", components 0 to 255.
    static QString css(const QColor& colour);

    // The WCAG 2 contrast ratio of two colours, from 1 (the same) to 21 (black and white); opacity is ignored.
    static double contrastRatio(const QColor& a, const QColor& b);
    // The least ratio at which text reads well on its background (WCAG AA for normal text).
    static constexpr double readableContrast = 4.5;

    friend constexpr bool operator==(const Colour& a, const Colour& b)
    {
        if (a.m_system || b.m_system)
            return a.m_system == b.m_system;
        return a.m_red == b.m_red && a.m_green == b.m_green && a.m_blue == b.m_blue && a.m_opacity == b.m_opacity;
    }

private:
    std::optional<System> m_system;
    double m_red = 0;
    double m_green = 0;
    double m_blue = 0;
    double m_opacity = 1;
};

} // namespace ledgerly

Q_DECLARE_METATYPE(ledgerly::Colour)
