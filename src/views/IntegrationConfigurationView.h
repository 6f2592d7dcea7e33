#pragma once

#include "views/Undoable.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ledgerly {

class ColourScheme;
class EventConfigurationView;
class IconButton;
class Integration;

// The rules of one installed integration: its name, its server where it has one of the user's choice, the parts
// it counts where the user picks them (Jira's sites), one editable sentence per rule, and at the bottom right the
// button that removes the integration's sign-in and returns to the list.
class IntegrationConfigurationView final : public QWidget
{
    Q_OBJECT
public:
    IntegrationConfigurationView(Integration* integration, ColourScheme* colourScheme, QWidget* parent = nullptr);

    Integration* integration() const { return m_integration; }
    const QList<EventConfigurationView*>& ruleViews() const { return m_ruleViews; }

    // The remove button's action: forgets the tokens, marks the integration not installed, and leaves. The
    // tokens are kept in memory by the undo it offers.
    void dump();

Q_SIGNALS:
    // Fires when this screen should close (the integration was removed).
    void dismissed();
    // Fires when the integration was removed, with the way back.
    void undoOffered(const ledgerly::Undoable& action);

private:
    void updateColours();
    // Return or leaving the server field: the address for the next start, or why it is none.
    void chooseServer();
    void showServerNote(const QString& problem);

    Integration* m_integration;
    ColourScheme* m_colourScheme;
    IconButton* m_dumpButton;
    QLineEdit* m_serverField = nullptr;
    QLabel* m_serverNote = nullptr;
    QList<EventConfigurationView*> m_ruleViews;
};

} // namespace ledgerly
