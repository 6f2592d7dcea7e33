#pragma once

#include <QWidget>

class QLabel;

namespace ledgerly {

class AlertContext;
class IconButton;
class Integration;
class PullStatusLabel;
class SignInPanel;

// One row of the integration list: the integration's name and, on the right, the control of its state. An
// available integration offers the download button, which signs in through the browser; an installed one
// the gears button, which opens its rules; an upcoming one nothing (its place kept). Outcomes of the sign-in
// go to the alert context; while it runs, a line under the name can cancel it or offer its address (SignInPanel); its
// redirect reaches the client through IntegrationStore::handleRedirect. Under the name of an installed integration, a
// line tells when it last pulled in this run and whether that worked.
class IntegrationView final : public QWidget
{
    Q_OBJECT
public:
    IntegrationView(Integration* integration, AlertContext* alertContext, QWidget* parent = nullptr);

    Integration* integration() const { return m_integration; }

    // The download button's action: starts the sign-in in the browser.
    void authorise();
Q_SIGNALS:
    // Fires when the gears button is pressed: the rules of integrationName should be shown.
    void configureRequested(const QString& integrationName);

private:
    void update();
    void updatePullStatus();

    Integration* m_integration;
    AlertContext* m_alertContext;
    QLabel* m_name;
    PullStatusLabel* m_pullStatus;
    SignInPanel* m_signIn;
    IconButton* m_button;
};

} // namespace ledgerly
