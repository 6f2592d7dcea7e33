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
// Save, which puts the secret into the keyring (the integration's client secret store) and the rest into the
// user's info.json (ClientConfig::saveUserValues).
class ClientSetupForm final : public QWidget
{
    Q_OBJECT
public:
    explicit ClientSetupForm(Integration* integration, QWidget* parent = nullptr);

    // Checks the fields and writes them (the keyring may answer later); the form says what went wrong when
    // that fails.
    void save();

Q_SIGNALS:
    // Fires when the values were written; info is the dictionary as it reads now (without the secret).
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

    // Writes the values that are no secret to info.json, without the keys dropped, and tells of it.
    void writeInfo(const QMap<QString, QString>& values, const QStringList& dropped);
    void showProblem(const QString& problem);

    Integration* m_integration;
    QList<Field> m_fields;
    QLabel* m_problem;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace ledgerly
