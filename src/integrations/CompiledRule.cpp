#include "integrations/CompiledRule.h"

#include "integrations/RuleTemplate.h"

#include <limits>

namespace ledgerly {

Result<std::shared_ptr<const CompiledRule>> CompiledRule::make(const QString& pattern, const QString& templateText)
{
    Result<std::unique_ptr<icu::RegexPattern>> compiled = RuleTemplate::compile(pattern);
    if (compiled.isFailure())
        return compiled.error();
    const Result<QList<Match>> placeholders =
        RuleTemplate::allMatches(templateText, RuleTemplate::placeholderExpression());
    if (placeholders.isFailure())
        return placeholders.error();

    std::shared_ptr<CompiledRule> rule(new CompiledRule());
    rule->m_pattern = std::move(compiled).value();
    UErrorCode countStatus = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> counter(rule->m_pattern->matcher(countStatus));
    if (U_FAILURE(countStatus))
        return RuleTemplate::searchError(*rule->m_pattern, QString(), countStatus);
    const int32_t groups = counter->groupCount();
    qsizetype copied = 0;
    for (const Match& placeholder : placeholders.value()) {
        const Match::Range whole = *placeholder.range(0);
        const QString reference = RuleTemplate::placeholderReference(*placeholder.text(1));
        Piece piece{templateText.sliced(copied, whole.position - copied), true, false, 0};
        if (const std::optional<qint64> number = RuleTemplate::groupNumber(reference)) {
            piece.unknownGroup = *number < 0 || *number > groups;
            piece.group = piece.unknownGroup ? 0 : int32_t(*number);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString name(false, reinterpret_cast<const char16_t*>(reference.utf16()),
                                          int32_t(reference.size()));
            piece.group = rule->m_pattern->groupNumberFromName(name, status);
            piece.unknownGroup = U_FAILURE(status);
        }
        rule->m_pieces.append(piece);
        copied = whole.position + whole.length;
    }
    rule->m_pieces.append(Piece{templateText.sliced(copied)});
    return std::shared_ptr<const CompiledRule>(std::move(rule));
}

Result<std::optional<QString>> CompiledRule::fill(const QString& subject) const
{
    if (subject.size() > std::numeric_limits<int32_t>::max())
        return RuleTemplate::firstMatch(subject, QString()).error(); // the same "too long" failure
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(subject.utf16()), int32_t(subject.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_SUCCESS(status))
        matcher->setTimeLimit(RuleTemplate::matchTimeLimit, status);
    if (U_FAILURE(status))
        return RuleTemplate::searchError(*m_pattern, subject, status);
    const bool found = matcher->find(status);
    if (U_FAILURE(status))
        return RuleTemplate::searchError(*m_pattern, subject, status);
    if (!found)
        return std::optional<QString>();

    QString filled;
    filled.reserve(m_pieces.first().literal.size() + subject.size() + 16);
    for (const Piece& piece : m_pieces) {
        filled += piece.literal;
        if (!piece.hasGroup)
            continue;
        if (piece.unknownGroup)
            return std::optional<QString>();
        UErrorCode groupStatus = U_ZERO_ERROR;
        const int32_t start = matcher->start(piece.group, groupStatus);
        const int32_t end = matcher->end(piece.group, groupStatus);
        if (U_FAILURE(groupStatus) || start < 0)
            return std::optional<QString>();
        filled += QStringView(subject).sliced(start, end - start);
    }
    return std::optional<QString>(filled);
}

} // namespace ledgerly
