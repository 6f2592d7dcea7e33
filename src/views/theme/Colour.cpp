#include "views/theme/Colour.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace ledgerly {

namespace {

int channel(double component)
{
    return std::clamp(int(std::lround(component * 255.0)), 0, 255);
}

// WCAG 2's relative luminance of an sRGB colour.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

QString Colour::css(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

double Colour::contrastRatio(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QString Colour::text() const
{
    if (m_system)
        return systemName(*m_system);
    QString text = QStringLiteral("#");
    for (const double component : {m_red, m_green, m_blue, m_opacity})
        text += QStringLiteral("%1").arg(channel(component), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QColor Colour::toQColor() const
{
    if (!m_system)
        return QColor::fromRgbF(float(m_red), float(m_green), float(m_blue), float(m_opacity));

    const QPalette palette = QGuiApplication::palette();
    switch (*m_system) {
    case System::Accent:
        return palette.color(QPalette::Highlight);
    case System::Primary:
        return palette.color(QPalette::WindowText);
    case System::Secondary: {
        QColor dimmed = palette.color(QPalette::WindowText);
        dimmed.setAlphaF(0.55f);
        return dimmed;
    }
    // Fixed, saturated but not garish values that read well on light and dark backgrounds alike.
    case System::Black:
        return QColor(0x00, 0x00, 0x00);
    case System::Blue:
        return QColor(0x0A, 0x84, 0xFF);
    case System::Gray:
        return QColor(0x8E, 0x8E, 0x93);
    case System::Green:
        return QColor(0x30, 0xB8, 0x5C);
    case System::Orange:
        return QColor(0xFF, 0x95, 0x0A);
    case System::Pink:
        return QColor(0xFF, 0x37, 0x5F);
    case System::Purple:
        return QColor(0xAF, 0x52, 0xDE);
    case System::Red:
        return QColor(0xFF, 0x45, 0x3A);
    case System::White:
        return QColor(0xFF, 0xFF, 0xFF);
    case System::Yellow:
        return QColor(0xFF, 0xCC, 0x00);
    }
    return {};
}

QString Colour::systemName(System name)
{
    switch (name) {
    case System::Accent:
        return QStringLiteral("AccentColorProvider()");
    case System::Black:
        return QStringLiteral("black");
    case System::Blue:
        return QStringLiteral("blue");
    case System::Gray:
        return QStringLiteral("gray");
    case System::Green:
        return QStringLiteral("green");
    case System::Orange:
        return QStringLiteral("orange");
    case System::Pink:
        return QStringLiteral("pink");
    case System::Primary:
        return QStringLiteral("primary");
    case System::Purple:
        return QStringLiteral("purple");
    case System::Red:
        return QStringLiteral("red");
    case System::Secondary:
        return QStringLiteral("secondary");
    case System::White:
        return QStringLiteral("white");
    case System::Yellow:
        return QStringLiteral("yellow");
    }
    return {};
}

} // namespace ledgerly
