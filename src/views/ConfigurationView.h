#pragma once

#include "platform/Autostart.h"
#include "views/theme/Colour.h"

#include <QList>
#include <QWidget>

class QBoxLayout;
class QPushButton;

namespace ledgerly {

class ColourPickerView;
class ColourScheme;
class IconButton;
class SyncSetup;

// The settings screen: the "Active Pull" and "Start at login" switches, the sync (SyncSettingsView), a colour picker
// for each of the four colours with "Reset colours" under them, and the exit button at the bottom right. Texts take the
// colour and font of the enclosing view; only the background is set here (the body background).
class ConfigurationView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool activePull READ activePull NOTIFY activePullChanged)
public:
    // Reads "Active Pull" from the user's settings once, here; from then on the switch is the source of truth.
    explicit ConfigurationView(ColourScheme* colourScheme, QWidget* parent = nullptr);

    bool activePull() const { return m_activePull; }
    // The switch's action: inverts activePull and stores it under "Active Pull".
    void toggleActivePull();
    // The "Start at login" switch's action: writes or removes the login entry of this binary.
    void toggleStartAtLogin();
    // Adds the "Sync" section, under "Status" (once).
    void showSync(SyncSetup* setup);

Q_SIGNALS:
    // Fires after the switch was flipped and the new value stored.
    void activePullChanged(bool activePull);
    // Fires when the exit button is pressed: the application should go through its normal quit.
    void quitRequested();

private:
    // What "Active Pull" does, for its tooltip.
    static QString activePullHint();
    ColourPickerView* addColourRow(QBoxLayout* column, const QString& label, const char* objectName,
                                   Colour (ColourScheme::*get)() const, void (ColourScheme::*set)(const Colour&),
                                   void (ColourScheme::*save)() const);
    void updateActivePullButton();
    void updateStartAtLoginButton();
    void updateColours();
    void updateContrastCautions();

    ColourScheme* m_colourScheme;
    bool m_activePull = false;
    Autostart m_autostart;
    IconButton* m_startAtLoginButton;
    IconButton* m_activePullButton;
    QPushButton* m_resetColoursButton;
    IconButton* m_exitButton;
    QList<ColourPickerView*> m_pickers;
    QBoxLayout* m_syncSection; // empty until showSync
};

} // namespace ledgerly
