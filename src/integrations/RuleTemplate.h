#pragma once

#include "core/Result.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <unicode/regex.h>

namespace ledgerly {

// One successful search of a regular expression: group 0 is the whole match, group n the n-th capture group
// (named groups are numbered too). Positions are UTF-16 code units of the searched text, which is what a
// QString indexes, so text() is exactly the group's text even after characters outside the BMP.
class Match
{
public:
    struct Range
    {
        qsizetype position = 0;
        qsizetype length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    Match(QString text, QList<std::optional<Range>> ranges)
        : m_text(std::move(text))
        , m_ranges(std::move(ranges))
    {}

    // The number of capture groups of the expression, not counting group 0.
    qsizetype groupCount() const { return m_ranges.size() - 1; }
    // The range of group n; nothing when there is no such group or it took no part in the match.
    std::optional<Range> range(qsizetype group) const;
    // The text of group n, cut out of the searched text; nothing when range(group) has none.
    std::optional<QString> text(qsizetype group) const;

private:
    QString m_text;
    QList<std::optional<Range>> m_ranges;
};

// The text engine of the rules: ICU regular expressions (no compile options, so case-sensitive, `.` stops at
// line ends, ^ and $ anchor at the ends of the whole text) and templates with $name, ${name}, $1 and ${1}
// placeholders. Every operation is a pure function of its arguments and may run on any thread.
//
// A pattern that does not compile fails with an Error naming ICU's problem and where it is. Each search for a
// match is bounded by matchTimeLimit; one that takes longer fails instead of hanging a pull.
namespace RuleTemplate {

// Compiles pattern as the rules do, keeping nothing: fails with the same error a search would.
Result<void> checkPattern(const QString& pattern);
// Compiles pattern as the rules do, for reuse (CompiledRule).
Result<std::unique_ptr<icu::RegexPattern>> compile(const QString& pattern);
// The error of a search of expression in text that ICU ended with status (too long, for one).
Error searchError(const icu::RegexPattern& expression, const QString& text, UErrorCode status);

// The first (leftmost) match of pattern in text, or nothing.
Result<std::optional<Match>> firstMatch(const QString& text, const QString& pattern);
// Every match of pattern in text in order of position, as ICU enumerates them (non-overlapping).
Result<QList<Match>> allMatches(const QString& text, const QString& pattern);
// The same with an expression already compiled, such as placeholderExpression().
Result<QList<Match>> allMatches(const QString& text, const icu::RegexPattern& expression);

// The template with each placeholder replaced by the text of its group in the first match of pattern in
// subject, left to right in one pass; text taken from the subject is never scanned for placeholders.
// Nothing when the pattern does not match, or when a placeholder names a group that has no text in the match
// (no such name, a number beyond the groups, a group that took no part): a partly filled text is never given.
Result<std::optional<QString>> fillTemplate(const QString& subject, const QString& pattern,
                                            const QString& templateText);

// A placeholder of a template; group 1 is its reference as written, braces included.
const icu::RegexPattern& placeholderExpression();
// A named group written in a pattern, `?<name>`; group 1 is the name. A textual scan: it also finds names in
// escaped or bracketed text.
const icu::RegexPattern& namedGroupExpression();

// A placeholder's reference (group 1 of placeholderExpression) without its braces.
QString placeholderReference(const QString& written);
// The group number a reference stands for: a decimal integer that fits 64 bits. Anything else is a name
// (twenty nines included).
std::optional<qint64> groupNumber(const QString& reference);

// The bound on one search, in ICU's match-time ticks: each is ten thousand steps of the engine, a little over
// a tenth of a millisecond on a current desktop, so this is about half a second to a second. Ordinary rules
// on ordinary texts need a handful of ticks. Counted in steps, it is the same bound on every machine. The
// fuzz build lowers it so that runaway inputs cost little.
#ifndef LEDGERLY_MATCH_TIME_LIMIT
#define LEDGERLY_MATCH_TIME_LIMIT 5000
#endif
inline constexpr int matchTimeLimit = LEDGERLY_MATCH_TIME_LIMIT;

// The domain of the errors above; their code is ICU's UErrorCode.
inline constexpr auto errorDomain = "ICU";

} // namespace RuleTemplate

// Errors of a rule that ICU accepts but Ledgerly cannot use, such as a template naming a group its pattern
// lacks. The text that was refused travels under invalidValueKey in the error's details.
inline constexpr auto ruleErrorDomain = "Ledgerly.Rules";
inline constexpr auto invalidValueKey = "invalidValue";
enum RuleError
{
    UnknownGroup = 1
};

namespace RuleTemplate {} // namespace RuleTemplate

} // namespace ledgerly
