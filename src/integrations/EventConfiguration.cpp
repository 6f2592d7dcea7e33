#include "integrations/EventConfiguration.h"

#include "integrations/RuleTemplate.h"
#include "platform/Settings.h"

#include <QStringList>

namespace ledgerly {

EventConfiguration::EventConfiguration(QString name, QString field, QString defaultPattern, QString defaultTemplate,
                                       QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_field(std::move(field))
    , m_default{std::move(defaultPattern), std::move(defaultTemplate)}
    , m_rule{Settings::string(Settings::Keys::pattern(m_name)).value_or(m_default.pattern),
             Settings::string(Settings::Keys::templateText(m_name)).value_or(m_default.templateText)}
{}

void EventConfiguration::resetToDefault()
{
    setRule(m_default.pattern, m_default.templateText);
    save();
}

bool EventConfiguration::isDefault() const
{
    const Rule current = rule();
    return current.pattern == m_default.pattern && current.templateText == m_default.templateText;
}

EventConfiguration::Rule EventConfiguration::rule() const
{
    QMutexLocker lock(&m_mutex);
    return m_rule;
}

QString EventConfiguration::pattern() const
{
    return rule().pattern;
}

QString EventConfiguration::templateText() const
{
    return rule().templateText;
}

void EventConfiguration::setPattern(const QString& pattern)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_rule.pattern == pattern)
            return;
        m_rule.pattern = pattern;
        edited();
    }
    Q_EMIT patternChanged();
    Q_EMIT changed();
}

void EventConfiguration::setTemplateText(const QString& templateText)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_rule.templateText == templateText)
            return;
        m_rule.templateText = templateText;
        edited();
    }
    Q_EMIT templateTextChanged();
    Q_EMIT changed();
}

void EventConfiguration::setRule(const QString& pattern, const QString& templateText)
{
    bool patternEdited = false;
    bool templateEdited = false;
    {
        QMutexLocker lock(&m_mutex);
        patternEdited = m_rule.pattern != pattern;
        templateEdited = m_rule.templateText != templateText;
        m_rule = Rule{pattern, templateText};
        if (patternEdited || templateEdited)
            edited();
    }
    if (patternEdited)
        Q_EMIT patternChanged();
    if (templateEdited)
        Q_EMIT templateTextChanged();
    if (patternEdited || templateEdited)
        Q_EMIT changed();
}

Result<void> EventConfiguration::validate() const
{
    const Rule current = rule();

    const Result<QList<Match>> groups = RuleTemplate::allMatches(current.pattern, RuleTemplate::namedGroupExpression());
    if (groups.isFailure())
        return groups.error();
    QStringList names;
    for (const Match& group : groups.value())
        names.append(*group.text(1));

    const Result<QList<Match>> placeholders =
        RuleTemplate::allMatches(current.templateText, RuleTemplate::placeholderExpression());
    if (placeholders.isFailure())
        return placeholders.error();
    QStringList missing;
    for (const Match& placeholder : placeholders.value()) {
        const QString reference = RuleTemplate::placeholderReference(*placeholder.text(1));
        if (!RuleTemplate::groupNumber(reference) && !names.contains(reference) && !missing.contains(reference))
            missing.append(reference);
    }
    if (missing.isEmpty())
        return {};

    return Error(QString::fromLatin1(ruleErrorDomain), RuleError::UnknownGroup,
                 QStringLiteral("The template \"%1\" names groups the pattern does not define: %2")
                     .arg(current.templateText, missing.join(QStringLiteral(", "))),
                 {{QString::fromLatin1(invalidValueKey), current.templateText}});
}

void EventConfiguration::save() const
{
    const Rule current = rule();
    Settings::setString(Settings::Keys::pattern(m_name), current.pattern);
    Settings::setString(Settings::Keys::templateText(m_name), current.templateText);
}

void EventConfiguration::edited()
{
    ++m_edits;
    m_compiled.reset();
}

Result<std::shared_ptr<const CompiledRule>> EventConfiguration::compiled() const
{
    Rule current;
    quint64 edits = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_compiled)
            return *m_compiled;
        current = m_rule;
        edits = m_edits;
    }
    // Compiled outside the lock, which the editor needs on every keystroke; kept only if no edit came since.
    Result<std::shared_ptr<const CompiledRule>> made = CompiledRule::make(current.pattern, current.templateText);
    QMutexLocker lock(&m_mutex);
    if (m_edits == edits)
        m_compiled = made;
    return made;
}

Result<std::optional<QString>> EventConfiguration::apply(const QString& value) const
{
    // The compiled rule is shared, so that a slow pattern never holds the lock the editor needs.
    const Result<std::shared_ptr<const CompiledRule>> rule = compiled();
    if (rule.isFailure())
        return rule.error();
    return rule.value()->fill(value);
}

} // namespace ledgerly
