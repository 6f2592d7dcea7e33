#pragma once

#include "platform/ClientConfig.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ledgerly {

class Integration;

// The "Set up…" form of an integration that has no client yet: the service's own steps, one field for each key
// the integration needs (its ID, and its secret where the service wants one; a secret is never shown), and
// Save, which writes them into the user's info.json (ClientConfig::saveUserValues).
class ClientSetupForm final : public QWidget
{
    Q_OBJECT
public:
    explicit ClientSetupForm(Integration* integration, QWidget* parent = nullptr);

    // Checks the fields and writes them; the form says what went wrong when that fails.
    void save();

Q_SIGNALS:
    // Fires when the values were written; info is the dictionary as it reads now.
    void saved(const ClientConfig& info);
    // Fires when the user leaves the form without saving (Cancel or Escape).
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Field
    {
        QString key;
        QLineEdit* edit = nullptr;
    };

    Integration* m_integration;
    QList<Field> m_fields;
    QLabel* m_problem;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace ledgerly
