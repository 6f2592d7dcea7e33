#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ledgerly {

class Integration;

// The line under a service's name where the user pastes a token of their own instead of signing in: how to
// make it, a password field, Connect and Cancel. The token is checked with the service before it is kept (in
// the keyring, by the integration); a refusal says why in one line. The form is deleted once done, so that no
// token stays in a widget.
class TokenForm final : public QWidget
{
    Q_OBJECT
public:
    explicit TokenForm(Integration* integration, QWidget* parent = nullptr);

Q_SIGNALS:
    // Fires when the user gave up.
    void cancelled();
    // Fires once the service took the token, with the account it belongs to.
    void connected(const QString& account);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void connectToken();

    Integration* m_integration;
    QLineEdit* m_token;
    QLabel* m_problem;
    QPushButton* m_connect;
    QPushButton* m_cancel;
    bool m_checking = false;
};

} // namespace ledgerly
