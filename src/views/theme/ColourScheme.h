#pragma once

#include "views/theme/Colour.h"

#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

// The four colours of the popover, read from the user's settings at construction. Assigning a colour
// repaints every view at once; the matching save operation makes it durable. GUI thread only.
class ColourScheme final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ledgerly::Colour headerBackground READ headerBackground WRITE setHeaderBackground NOTIFY
                   headerBackgroundChanged)
    Q_PROPERTY(ledgerly::Colour headerText READ headerText WRITE setHeaderText NOTIFY headerTextChanged)
    Q_PROPERTY(ledgerly::Colour bodyBackground READ bodyBackground WRITE setBodyBackground NOTIFY bodyBackgroundChanged)
    Q_PROPERTY(ledgerly::Colour bodyText READ bodyText WRITE setBodyText NOTIFY bodyTextChanged)
public:
    explicit ColourScheme(QObject* parent = nullptr);

    Colour headerBackground() const { return m_headerBackground; }
    Colour headerText() const { return m_headerText; }
    Colour bodyBackground() const { return m_bodyBackground; }
    Colour bodyText() const { return m_bodyText; }

    // Assigning does not store; call the save operation of the same colour for that.
    void setHeaderBackground(const Colour& colour);
    void setHeaderText(const Colour& colour);
    void setBodyBackground(const Colour& colour);
    void setBodyText(const Colour& colour);

    // Each writes its colour's text form under its own key, and only that key.
    void saveHeaderBackground() const;
    void saveHeaderText() const;
    void saveBodyBackground() const;
    void saveBodyText() const;

    // Puts back the four colours Ledgerly ships with and forgets the stored ones, so that a pair the user made
    // unreadable is never a dead end.
    void resetToDefaults();

    // Reads a stored colour text: a system colour's name (exact, case-sensitive) or "#RRGGBBAA" (either case,
    // characters after the ninth ignored). Anything else gives nothing.
    static std::optional<Colour> parseColour(const QString& text);

Q_SIGNALS:
    // Fire after the named colour changed.
    void headerBackgroundChanged();
    void headerTextChanged();
    void bodyBackgroundChanged();
    void bodyTextChanged();
    // Fires after any of the four colours changed, after its own signal.
    void changed();

private:
    void assign(Colour& member, const Colour& colour, void (ColourScheme::*signal)());

    Colour m_headerBackground;
    Colour m_headerText;
    Colour m_bodyBackground;
    Colour m_bodyText;
};

} // namespace ledgerly
