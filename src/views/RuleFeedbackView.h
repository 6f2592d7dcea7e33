#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ledgerly {

class Announcer;
class EventConfigurationView;

// The line under a rule's sentence: why its caution mark shows, a brief "Saved" once the rule was stored, and
// "Reset to default", which puts back the pattern and template the rule ships with and stores them.
class RuleFeedbackView final : public QWidget
{
    Q_OBJECT
public:
    // How long "Saved" stays.
    static constexpr int SavedNoteMs = 2500;

    explicit RuleFeedbackView(EventConfigurationView* editor, QWidget* parent = nullptr);

    QPushButton* resetButton() const { return m_reset; }
    // The reset button's action.
    void resetToDefault();

private:
    void updateReason();
    void showSaved();

    EventConfigurationView* m_editor;
    QLabel* m_reason;
    QLabel* m_saved;
    QPushButton* m_reset;
    Announcer* m_announcer;
    QTimer m_savedTimer;
};

} // namespace ledgerly
