#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ledgerly {

class AlertContext;
class ClientSetupForm;
class TokenForm;
class IconButton;
class Integration;
class PullStatusLabel;
class SignInPanel;

// One row of the integration list: the integration's name and, on the right, the control of its state. An
// available integration offers the download button, which signs in through the browser; an installed one
// the gears button, which opens its rules; an upcoming one nothing (its place kept). Outcomes of the sign-in
// go to the alert context; while it runs, a line under the name can cancel it or offer its address (SignInPanel); its
// redirect reaches the client through IntegrationStore::handleRedirect. Under the name of an installed integration, a
// line tells when it last pulled in this run and whether that worked. An upcoming integration that can be set up
// says what it lacks and offers "Set up…", which opens its ClientSetupForm under the name; once saved, the
// integration is available and the row offers to connect.
class IntegrationView final : public QWidget
{
    Q_OBJECT
public:
    IntegrationView(Integration* integration, AlertContext* alertContext, QWidget* parent = nullptr);

    Integration* integration() const { return m_integration; }

    // The download button's action: starts the sign-in in the browser.
    void authorise();
    // The "Set up…" button's action: shows the form (and focuses it).
    void showSetup();
Q_SIGNALS:
    // Fires when the gears button is pressed: the rules of integrationName should be shown.
    void configureRequested(const QString& integrationName);

private:
    void update();
    void updatePullStatus();
    void hideSetup();
    // The token form of a service connected with the user's own token, in place of a sign-in.
    void showTokenForm();
    void hideTokenForm();
    // What the row says the integration lacks.
    QString missingText() const;

    Integration* m_integration;
    AlertContext* m_alertContext;
    QLabel* m_name;
    PullStatusLabel* m_pullStatus;
    SignInPanel* m_signIn;
    QVBoxLayout* m_names = nullptr;
    QLabel* m_missing;
    ClientSetupForm* m_setup = nullptr; // made when first shown
    TokenForm* m_tokenForm = nullptr;   // made when shown, deleted when done
    QPushButton* m_setupButton;
    IconButton* m_button;
};

} // namespace ledgerly
