#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace ledgerly {

class ColourScheme;
class EventConfiguration;
class FlowLayout;

// One rule as an editable sentence that wraps like running text: "If NAME's FIELD matches [pattern] create
// [template]". Typing changes the rule at once; a caution mark beside a field says its content is not usable
// (a pattern that does not compile, a template naming a group the pattern lacks). Return in either field
// checks the rule and, when it is sound, stores it; nothing is stored otherwise. The view takes the height
// of the sentence once it has been laid out.
class EventConfigurationView final : public QWidget
{
    Q_OBJECT
public:
    EventConfigurationView(EventConfiguration* eventConfiguration, ColourScheme* colourScheme,
                           QWidget* parent = nullptr);

    EventConfiguration* eventConfiguration() const { return m_eventConfiguration; }
    // The height the sentence measured in its last layout pass; 0 before the first.
    int totalHeight() const;

    // Return in either field: compile the pattern, validate the rule, then save it. A failure is written to
    // standard output, one line, and stops there.
    void commit();

    // True when the pattern compiles with no options.
    static bool patternCompiles(const QString& pattern);
    // Why a caution mark shows (the pattern's compile error first, else the template's fault); empty when none.
    QString cautionReason() const;

Q_SIGNALS:
    // Fires after commit() stored the rule.
    void saved();
    // Fires when commit() refused to store the rule, with the reason it wrote to standard output.
    void refused(const QString& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeChip(QLineEdit*& field, QLabel*& caution, const char* name, const QString& accessibleName);
    void syncFields();
    void updateColours();

    EventConfiguration* m_eventConfiguration;
    ColourScheme* m_colourScheme;
    FlowLayout* m_flow;
    QWidget* m_patternChip;
    QWidget* m_templateChip;
    QLineEdit* m_patternField = nullptr;
    QLineEdit* m_templateField = nullptr;
    QLabel* m_patternCaution = nullptr;
    QLabel* m_templateCaution = nullptr;
};

} // namespace ledgerly
