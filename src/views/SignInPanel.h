#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ledgerly {

class OAuth2Client;

// The line under an integration's name while its sign-in runs: what Ledgerly waits for and a button that
// cancels it. When no browser could be opened it says so and shows the sign-in address, with a button that
// copies it, so that the user can open it in a browser by hand. Hidden while no sign-in waits for the browser.
// Focusing the panel focuses its Copy button, or its Cancel button when there is nothing to copy.
class SignInPanel final : public QWidget
{
    Q_OBJECT
public:
    SignInPanel(const QString& service, OAuth2Client* client, QWidget* parent = nullptr);

    // Copies the sign-in address to the clipboard.
    void copyAddress();
    // Ends the running sign-in.
    void cancel();

private:
    void refresh();

    QString m_service;
    OAuth2Client* m_client;
    QLabel* m_message;
    QLineEdit* m_address;
    QPushButton* m_copy;
    QPushButton* m_cancel;
};

} // namespace ledgerly
