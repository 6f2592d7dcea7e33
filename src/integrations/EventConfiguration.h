#pragma once

#include "core/Result.h"
#include "integrations/CompiledRule.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

namespace ledgerly {

// One rule that turns an attribute of a pulled activity (a pull request's title, a commit's message, an
// event's summary) into an entry text: a pattern with named groups and a template filled from them.
//
// The editor changes pattern and template on the GUI thread with every keystroke; pulls apply the rule on
// the threads of network answers. Every read takes the pair under one lock, so apply never sees the pattern
// of one edit with the template of another.
class EventConfiguration final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString field READ field CONSTANT)
    Q_PROPERTY(QString pattern READ pattern WRITE setPattern NOTIFY patternChanged)
    Q_PROPERTY(QString templateText READ templateText WRITE setTemplateText NOTIFY templateTextChanged)
public:
    // The pattern and template saved under the rule's name, where there are some, else the defaults.
    EventConfiguration(QString name, QString field, QString defaultPattern, QString defaultTemplate,
                       QObject* parent = nullptr);

    QString name() const { return m_name; }
    // The attribute of the activity the rule reads, such as "title".
    QString field() const { return m_field; }

    // Thread-safe.
    QString pattern() const;
    QString templateText() const;

    // Not checked: any text is kept, valid or not. Only validate() checks.
    void setPattern(const QString& pattern);
    void setTemplateText(const QString& templateText);
    // Both as one edit: no reader sees one without the other.
    void setRule(const QString& pattern, const QString& templateText);

    // Fails when the template names a group the pattern does not define (numbered placeholders never fail).
    // Reads the pattern as text and does not compile it.
    Result<void> validate() const;
    // Stores pattern and template under "Pattern: " and "Template: " followed by the name.
    void save() const;
    // Puts back the pattern and template the rule ships with, and stores them.
    void resetToDefault();
    bool isDefault() const;
    // The entry text for value, or nothing when the pattern does not match or a placeholder has no value.
    // Fails when the pattern does not compile or takes too long. Thread-safe.
    Result<std::optional<QString>> apply(const QString& value) const;

Q_SIGNALS:
    // Fires after the pattern changed.
    void patternChanged();
    // Fires after the template changed.
    void templateTextChanged();
    // Fires after the pattern, the template or both changed, once per edit.
    void changed();

private:
    struct Rule
    {
        QString pattern;
        QString templateText;
    };
    Rule rule() const;
    // The rule compiled (or why it does not compile), made on first use after each edit.
    Result<std::shared_ptr<const CompiledRule>> compiled() const;
    // Forgets the compiled rule; the caller holds m_mutex.
    void edited();

    const QString m_name;
    const QString m_field;
    const Rule m_default;
    mutable QMutex m_mutex;
    Rule m_rule;
    quint64 m_edits = 0;
    mutable std::optional<Result<std::shared_ptr<const CompiledRule>>> m_compiled;
};

} // namespace ledgerly
