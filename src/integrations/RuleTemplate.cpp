#include "integrations/RuleTemplate.h"

#include <QtGlobal>
#include <limits>
#include <memory>

namespace ledgerly {

std::optional<Match::Range> Match::range(qsizetype group) const
{
    if (group < 0 || group >= m_ranges.size())
        return std::nullopt;
    return m_ranges.at(group);
}

std::optional<QString> Match::text(qsizetype group) const
{
    const std::optional<Range> found = range(group);
    if (!found)
        return std::nullopt;
    return m_text.sliced(found->position, found->length);
}

namespace RuleTemplate {

namespace {

// ICU reads the text in place; the view must not outlive the QString it aliases.
icu::UnicodeString unicodeView(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A text fit to quote in a one-line message: line breaks flattened, long texts shortened without splitting a
// surrogate pair.
QString quoted(const QString& text)
{
    constexpr qsizetype limit = 80;
    QString shown = text;
    if (shown.size() > limit) {
        qsizetype cut = limit;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.first(cut) + QChar(0x2026);
    }
    for (QChar& c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// ICU's problem in words; its own name where there is no plainer one.
QString problem(UErrorCode status)
{
    switch (status) {
    case U_REGEX_RULE_SYNTAX:
        return QStringLiteral("syntax error");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return QStringLiteral("unrecognised backslash escape");
    case U_REGEX_PROPERTY_SYNTAX:
        return QStringLiteral("incorrect Unicode property");
    case U_REGEX_UNIMPLEMENTED:
        return QStringLiteral("unsupported feature");
    case U_REGEX_MISMATCHED_PAREN:
        return QStringLiteral("mismatched parentheses");
    case U_REGEX_NUMBER_TOO_BIG:
        return QStringLiteral("number too large");
    case U_REGEX_BAD_INTERVAL:
        return QStringLiteral("invalid {min,max} repetition");
    case U_REGEX_MAX_LT_MIN:
        return QStringLiteral("repetition maximum less than its minimum");
    case U_REGEX_INVALID_BACK_REF:
        return QStringLiteral("back-reference to a group that does not exist");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return QStringLiteral("look-behind without a bounded length");
    case U_REGEX_SET_CONTAINS_STRING:
        return QStringLiteral("set containing a string");
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return QStringLiteral("missing closing bracket");
    case U_REGEX_INVALID_RANGE:
        return QStringLiteral("character range in the wrong order");
    case U_REGEX_PATTERN_TOO_BIG:
        return QStringLiteral("pattern too large");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        return QStringLiteral("invalid or repeated group name");
    case U_REGEX_STACK_OVERFLOW:
        return QStringLiteral("too much backtracking");
    default:
        return QString::fromLatin1(u_errorName(status));
    }
}

Error compileError(const QString& pattern, UErrorCode status, const UParseError& where)
{
    QString position;
    if (where.line > 1)
        position = QStringLiteral(" at line %1, position %2").arg(where.line).arg(where.offset);
    else if (where.offset >= 0)
        position = QStringLiteral(" at position %1").arg(where.offset);
    return Error(QString::fromLatin1(errorDomain), int(status),
                 QStringLiteral("The pattern %1 is not valid: %2%3").arg(quoted(pattern), problem(status), position),
                 {{QString::fromLatin1(invalidValueKey), pattern}});
}

} // namespace

Error searchError(const icu::RegexPattern& expression, const QString& text, UErrorCode status)
{
    const QString pattern = quoted(fromUnicode(expression.pattern()));
    QString description;
    if (status == U_REGEX_TIME_OUT)
        description = QStringLiteral("The pattern %1 took too long on %2").arg(pattern, quoted(text));
    else
        description = QStringLiteral("The pattern %1 failed on %2: %3").arg(pattern, quoted(text), problem(status));
    return Error(QString::fromLatin1(errorDomain), int(status), description);
}

namespace {

Error tooLong(const QString& text)
{
    return Error(QString::fromLatin1(errorDomain), int(U_INDEX_OUTOFBOUNDS_ERROR),
                 QStringLiteral("The text %1 is too long to search").arg(quoted(text)));
}

} // namespace

Result<std::unique_ptr<icu::RegexPattern>> compile(const QString& pattern)
{
    if (pattern.size() > std::numeric_limits<int32_t>::max())
        return tooLong(pattern);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicodeView(pattern), 0, where, status));
    if (U_FAILURE(status))
        return compileError(pattern, status, where);
    return compiled;
}

namespace {

// The fixed expressions are constants: failing to compile one is a programming error.
std::unique_ptr<icu::RegexPattern> compileFixed(const char16_t* source)
{
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(source), 0, where, status));
    if (U_FAILURE(status))
        qFatal("Fixed expression does not compile: %s at %d", u_errorName(status), int(where.offset));
    return compiled;
}

Match matchOf(const icu::RegexMatcher& matcher, const QString& text)
{
    QList<std::optional<Match::Range>> ranges;
    const int32_t groups = matcher.groupCount();
    ranges.reserve(groups + 1);
    for (int32_t group = 0; group <= groups; ++group) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        if (U_FAILURE(status) || start < 0)
            ranges.append(std::nullopt);
        else
            ranges.append(Match::Range{start, end - start});
    }
    return Match(text, std::move(ranges));
}

// The first match (one = true) or all matches of expression in the whole of text, each search bounded in time.
Result<QList<Match>> search(const icu::RegexPattern& expression, const QString& text, bool one)
{
    if (text.size() > std::numeric_limits<int32_t>::max())
        return tooLong(text);
    const icu::UnicodeString input = unicodeView(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression.matcher(input, status));
    if (U_SUCCESS(status))
        matcher->setTimeLimit(matchTimeLimit, status);
    if (U_FAILURE(status))
        return searchError(expression, text, status);

    QList<Match> matches;
    while (matcher->find(status)) {
        matches.append(matchOf(*matcher, text));
        if (one)
            break;
    }
    if (U_FAILURE(status))
        return searchError(expression, text, status);
    return matches;
}

} // namespace

Result<void> checkPattern(const QString& pattern)
{
    if (Result<std::unique_ptr<icu::RegexPattern>> compiled = compile(pattern); compiled.isFailure())
        return compiled.error();
    return {};
}

Result<std::optional<Match>> firstMatch(const QString& text, const QString& pattern)
{
    Result<std::unique_ptr<icu::RegexPattern>> compiled = compile(pattern);
    if (compiled.isFailure())
        return compiled.error();
    Result<QList<Match>> found = search(*compiled.value(), text, true);
    if (found.isFailure())
        return found.error();
    if (found.value().isEmpty())
        return std::optional<Match>();
    return std::optional<Match>(found.value().first());
}

Result<QList<Match>> allMatches(const QString& text, const QString& pattern)
{
    Result<std::unique_ptr<icu::RegexPattern>> compiled = compile(pattern);
    if (compiled.isFailure())
        return compiled.error();
    return search(*compiled.value(), text, false);
}

Result<QList<Match>> allMatches(const QString& text, const icu::RegexPattern& expression)
{
    return search(expression, text, false);
}

Result<std::optional<QString>> fillTemplate(const QString& subject, const QString& pattern, const QString& templateText)
{
    Result<std::unique_ptr<icu::RegexPattern>> compiled = compile(pattern);
    if (compiled.isFailure())
        return compiled.error();
    Result<QList<Match>> found = search(*compiled.value(), subject, true);
    if (found.isFailure())
        return found.error();
    if (found.value().isEmpty())
        return std::optional<QString>();
    const Match& match = found.value().first();

    // Placeholders are found in the template as written and each is replaced by its value in order. That is
    // the same as searching a working copy again after each replacement from the end of the inserted value:
    // the expression has no anchors or look-behind, so what it finds from there depends only on the rest of
    // the template, and a value is never scanned.
    const Result<QList<Match>> placeholders = search(placeholderExpression(), templateText, false);
    if (placeholders.isFailure())
        return placeholders.error();
    QString filled;
    filled.reserve(templateText.size() + subject.size());
    qsizetype copied = 0;
    for (const Match& placeholder : placeholders.value()) {
        const Match::Range whole = *placeholder.range(0);
        const QString reference = placeholderReference(*placeholder.text(1));
        std::optional<QString> value;
        if (const std::optional<qint64> number = groupNumber(reference)) {
            value = match.text(*number);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t group = compiled.value()->groupNumberFromName(unicodeView(reference), status);
            if (U_SUCCESS(status))
                value = match.text(group);
        }
        if (!value)
            return std::optional<QString>();
        filled += QStringView(templateText).sliced(copied, whole.position - copied);
        filled += *value;
        copied = whole.position + whole.length;
    }
    filled += QStringView(templateText).sliced(copied);
    return std::optional<QString>(filled);
}

const icu::RegexPattern& placeholderExpression()
{
    static const std::unique_ptr<icu::RegexPattern> expression =
        compileFixed(uR"re(\$([a-zA-Z][a-zA-Z0-9]*|\{[a-zA-Z][a-zA-Z0-9]*\}|[0-9]+|\{[0-9]+\}))re");
    return *expression;
}

const icu::RegexPattern& namedGroupExpression()
{
    static const std::unique_ptr<icu::RegexPattern> expression = compileFixed(uR"re(\?<([a-zA-Z][a-zA-Z0-9]*)>)re");
    return *expression;
}

QString placeholderReference(const QString& written)
{
    QString reference = written;
    reference.remove(QLatin1Char('{'));
    reference.remove(QLatin1Char('}'));
    return reference;
}

std::optional<qint64> groupNumber(const QString& reference)
{
    if (reference.isEmpty())
        return std::nullopt;
    for (const QChar c : reference) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool fits = false;
    const qint64 number = reference.toLongLong(&fits, 10);
    if (!fits)
        return std::nullopt;
    return number;
}

} // namespace RuleTemplate

} // namespace ledgerly
