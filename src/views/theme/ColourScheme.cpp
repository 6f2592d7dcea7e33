#include "views/theme/ColourScheme.h"

#include "platform/Settings.h"
#include "views/theme/Constants.h"

namespace ledgerly {

namespace {

Colour load(const char* key, const Colour& fallback)
{
    const std::optional<QString> text = Settings::string(QString::fromLatin1(key));
    if (!text)
        return fallback;
    return ColourScheme::parseColour(*text).value_or(fallback);
}

void store(const char* key, const Colour& colour)
{
    Settings::setString(QString::fromLatin1(key), colour.text());
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

ColourScheme::ColourScheme(QObject* parent)
    : QObject(parent)
    , m_headerBackground(load(Settings::Keys::HeaderBackground, Constants::defaultHeaderBackground))
    , m_headerText(load(Settings::Keys::HeaderText, Constants::defaultHeaderText))
    , m_bodyBackground(load(Settings::Keys::BodyBackground, Constants::defaultBodyBackground))
    , m_bodyText(load(Settings::Keys::BodyText, Constants::defaultBodyText))
{}

void ColourScheme::resetToDefaults()
{
    for (const char* key : {Settings::Keys::HeaderBackground, Settings::Keys::HeaderText,
                            Settings::Keys::BodyBackground, Settings::Keys::BodyText})
        Settings::remove(QString::fromLatin1(key));
    setHeaderBackground(Constants::defaultHeaderBackground);
    setHeaderText(Constants::defaultHeaderText);
    setBodyBackground(Constants::defaultBodyBackground);
    setBodyText(Constants::defaultBodyText);
}

void ColourScheme::assign(Colour& member, const Colour& colour, void (ColourScheme::*signal)())
{
    if (member == colour)
        return;
    member = colour;
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void ColourScheme::setHeaderBackground(const Colour& colour)
{
    assign(m_headerBackground, colour, &ColourScheme::headerBackgroundChanged);
}

void ColourScheme::setHeaderText(const Colour& colour)
{
    assign(m_headerText, colour, &ColourScheme::headerTextChanged);
}

void ColourScheme::setBodyBackground(const Colour& colour)
{
    assign(m_bodyBackground, colour, &ColourScheme::bodyBackgroundChanged);
}

void ColourScheme::setBodyText(const Colour& colour)
{
    assign(m_bodyText, colour, &ColourScheme::bodyTextChanged);
}

void ColourScheme::saveHeaderBackground() const
{
    store(Settings::Keys::HeaderBackground, m_headerBackground);
}

void ColourScheme::saveHeaderText() const
{
    store(Settings::Keys::HeaderText, m_headerText);
}

void ColourScheme::saveBodyBackground() const
{
    store(Settings::Keys::BodyBackground, m_bodyBackground);
}

void ColourScheme::saveBodyText() const
{
    store(Settings::Keys::BodyText, m_bodyText);
}

std::optional<Colour> ColourScheme::parseColour(const QString& text)
{
    for (const Colour::System name :
         {Colour::System::Accent, Colour::System::Black, Colour::System::Blue, Colour::System::Gray,
          Colour::System::Green, Colour::System::Orange, Colour::System::Pink, Colour::System::Primary,
          Colour::System::Purple, Colour::System::Red, Colour::System::Secondary, Colour::System::White,
          Colour::System::Yellow}) {
        if (text == Colour::systemName(name))
            return Colour::system(name);
    }

    if (!text.startsWith(QLatin1Char('#')) || text.size() < 9)
        return std::nullopt;
    int channels[4];
    for (int i = 0; i < 4; ++i) {
        const int high = hexDigit(text.at(1 + 2 * i));
        const int low = hexDigit(text.at(2 + 2 * i));
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i] = high * 16 + low;
    }
    return Colour::rgb8(channels[0], channels[1], channels[2], channels[3]);
}

} // namespace ledgerly
