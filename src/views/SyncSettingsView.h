#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ledgerly {

class SyncSetup;

// The "Sync" rows of the settings: the shared folder (typed, or chosen with "Choose…"), the passphrase, the
// button that turns sync on or off, and what the sync last did: when, the other machines seen, and each file it
// could not read.
class SyncSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit SyncSettingsView(SyncSetup* setup, QWidget* parent = nullptr);

    // Its controls in reading order, for the tab order of the screen around it.
    QList<QWidget*> tabStops() const;

private:
    void chooseFolder();
    void toggle();
    void update();

    SyncSetup* m_setup;
    QLineEdit* m_folder;
    QPushButton* m_choose;
    QLineEdit* m_passphrase;
    QPushButton* m_toggle;
    QLabel* m_status;
    QString m_failure;
};

} // namespace ledgerly
