#include "journal/SearchQuery.h"

#include <algorithm>

namespace ledgerly {

namespace {

// The two indexes, by the kind of term each answers.
constexpr int SubstringIndex = 0;
constexpr int WordIndex = 1;
const char* const IndexTables[] = {"task_trigram", "task_search"};

// A term shorter than this many characters cannot be looked up in the substring index.
constexpr qsizetype SubstringLength = 3;

bool isSeparator(QChar c)
{
    // A U+0000 pasted into the field separates like a space: it would end the term early in SQLite's C strings.
    return c.isSpace() || c.isNull();
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

qsizetype characterCount(QStringView text)
{
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

// The words of a folded text as the word index cuts them.
QStringList wordsOf(const QString& folded)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool inWord = i < folded.size() && isWordCharacter(folded.at(i));
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            words << folded.mid(start, i - start);
            start = -1;
        }
    }
    return words;
}

QString quoted(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('"'), QStringLiteral("\"\"")); // a quote inside an FTS5 string is doubled
    return QLatin1Char('"') + result + QLatin1Char('"');
}

QString matchedRows(int index, bool excluded)
{
    return QStringLiteral("task.pk %1IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)")
        .arg(excluded ? QStringLiteral("NOT ") : QString(), QLatin1String(IndexTables[index]));
}

// One alternative's terms, sorted by where they are looked up.
struct Parts
{
    QStringList included[2];
    QStringList excluded[2];
    QStringList characters;
    QStringList notCharacters;

    // The FTS5 expression for index, when some of its terms must be found.
    QString expression(int index) const
    {
        QString result = included[index].join(QStringLiteral(" AND "));
        for (const QString& term : excluded[index])
            result += QStringLiteral(" NOT ") + term;
        return result;
    }

    bool onlyIn(int index) const
    {
        const int other = 1 - index;
        return !included[index].isEmpty() && included[other].isEmpty() && excluded[other].isEmpty() &&
               characters.isEmpty() && notCharacters.isEmpty();
    }

    // The conditions on a task row, driver's own terms left out (its MATCH drives the statement).
    QStringList conditions(int driver, QStringList& bindings) const
    {
        QStringList result;
        for (int index : {SubstringIndex, WordIndex}) {
            if (index == driver)
                continue;
            if (!included[index].isEmpty()) {
                result << matchedRows(index, false);
                bindings << expression(index);
            } else if (!excluded[index].isEmpty()) {
                result << matchedRows(index, true);
                bindings << excluded[index].join(QStringLiteral(" OR "));
            }
        }
        for (const QString& text : characters) {
            result << QStringLiteral("instr(task.text, ?) > 0");
            bindings << text;
        }
        for (const QString& text : notCharacters) {
            result << QStringLiteral("coalesce(instr(task.text, ?), 0) = 0");
            bindings << text;
        }
        return result;
    }
};

} // namespace

SearchQuery::SearchQuery(const QString& input)
{
    // Each token: a "quoted phrase" (to the next quote, or the end while it is being typed) or a run of
    // characters up to a separator; a leading '-' excludes it.
    struct Token
    {
        QString text;
        bool quoted = false;
        bool excluded = false;
    };
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < input.size()) {
        if (isSeparator(input.at(i))) {
            ++i;
            continue;
        }
        Token token;
        // "-term" leaves term out; "-" alone, "--" and the like are characters to look for.
        if (input.at(i) == QLatin1Char('-') && i + 1 < input.size() && !isSeparator(input.at(i + 1)) &&
            input.at(i + 1) != QLatin1Char('-')) {
            token.excluded = true;
            ++i;
        }
        if (input.at(i) == QLatin1Char('"')) {
            const qsizetype end = input.indexOf(QLatin1Char('"'), i + 1);
            token.quoted = true;
            token.text = input.mid(i + 1, end < 0 ? -1 : end - i - 1);
            token.text.replace(QChar(0), QLatin1Char(' '));
            i = end < 0 ? input.size() : end + 1;
        } else {
            const qsizetype start = i;
            while (i < input.size() && !isSeparator(input.at(i)))
                ++i;
            token.text = input.mid(start, i - start);
        }
        if (!token.text.trimmed().isEmpty())
            tokens << token;
    }

    Alternative current;
    const auto endAlternative = [this, &current] {
        if (std::any_of(current.cbegin(), current.cend(), [](const Term& term) { return !term.excluded; }))
            m_alternatives << current;
        current.clear();
    };
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token& token = tokens.at(t);
        // OR between terms; before any term it is a word, and at the end it waits for the next one.
        if (!token.quoted && !token.excluded && token.text == QLatin1String("OR") && !current.isEmpty()) {
            if (t + 1 < tokens.size())
                endAlternative();
            continue;
        }
        Term term;
        term.excluded = token.excluded;
        const QString folded = fold(token.text);
        if (characterCount(folded) >= SubstringLength) {
            term.kind = Kind::Substring;
            term.text = folded;
        } else {
            const bool hasWord = std::any_of(folded.cbegin(), folded.cend(), isWordCharacter);
            term.kind = hasWord ? Kind::Word : Kind::Characters;
            term.text = token.text;
            // The word being typed is found by its start.
            term.prefix = hasWord && !token.quoted && !token.excluded && t + 1 == tokens.size();
        }
        current << term;
    }
    endAlternative();
    build();
}

void SearchQuery::build()
{
    if (m_alternatives.isEmpty())
        return;
    QList<Parts> parts;
    for (const Alternative& alternative : std::as_const(m_alternatives)) {
        Parts part;
        for (const Term& term : alternative) {
            if (term.kind == Kind::Characters) {
                (term.excluded ? part.notCharacters : part.characters) << term.text;
                continue;
            }
            const int index = term.kind == Kind::Substring ? SubstringIndex : WordIndex;
            const QString expression = quoted(term.text) + (term.prefix ? QStringLiteral("*") : QString());
            (term.excluded ? part.excluded : part.included)[index] << expression;
        }
        parts << part;
    }

    // An index's MATCH drives the statement when one index answers the whole search, or when there is one
    // alternative with terms in that index; otherwise every entry is looked at, each alternative in turn.
    int driver = -1;
    for (int index : {SubstringIndex, WordIndex}) {
        const bool drives = parts.size() == 1 ? !parts.first().included[index].isEmpty()
                                              : std::all_of(parts.cbegin(), parts.cend(),
                                                            [index](const Parts& part) { return part.onlyIn(index); });
        if (drives) {
            driver = index;
            break;
        }
    }
    QStringList conditions;
    QString from = QStringLiteral("task");
    if (driver >= 0) {
        const QString table = QLatin1String(IndexTables[driver]);
        from = QStringLiteral("%1 JOIN task ON task.pk = %1.rowid").arg(table);
        conditions << table + QStringLiteral(" MATCH ?");
        QStringList alternatives;
        for (const Parts& part : std::as_const(parts))
            alternatives << part.expression(driver);
        m_bindings << (alternatives.size() == 1
                           ? alternatives.first()
                           : QLatin1Char('(') + alternatives.join(QStringLiteral(") OR (")) + QLatin1Char(')'));
    }
    conditions << QStringLiteral("task.binned = 0");
    if (parts.size() == 1) {
        conditions << parts.first().conditions(driver, m_bindings);
    } else if (driver < 0) {
        QStringList alternatives;
        for (const Parts& part : std::as_const(parts))
            alternatives << QLatin1Char('(') + part.conditions(-1, m_bindings).join(QStringLiteral(" AND ")) +
                                QLatin1Char(')');
        conditions << QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    m_statement = QStringLiteral("SELECT task.pk, task.day, task.date, task.text FROM %1 WHERE %2 "
                                 "ORDER BY task.day DESC, task.date DESC LIMIT ?")
                      .arg(from, conditions.join(QStringLiteral(" AND ")));
}

QString SearchQuery::statement() const
{
    return m_statement;
}

bool SearchQuery::matches(const QString& text) const
{
    const QString folded = fold(text);
    const QStringList words = wordsOf(folded);
    return std::any_of(m_alternatives.cbegin(), m_alternatives.cend(), [&](const Alternative& alternative) {
        return std::all_of(alternative.cbegin(), alternative.cend(),
                           [&](const Term& term) { return matches(term, text, folded, words) != term.excluded; });
    });
}

bool SearchQuery::matches(const Term& term, const QString& text, const QString& folded, const QStringList& words) const
{
    switch (term.kind) {
    case Kind::Substring:
        return folded.contains(term.text);
    case Kind::Characters:
        return text.contains(term.text);
    case Kind::Word:
        break;
    }
    // The term's words in a row, the last one by its start when the term is the word being typed.
    const QStringList wanted = wordsOf(fold(term.text));
    if (wanted.isEmpty())
        return false;
    for (qsizetype start = 0; start + wanted.size() <= words.size(); ++start) {
        bool found = true;
        for (qsizetype w = 0; w < wanted.size() && found; ++w) {
            const QString& word = words.at(start + w);
            const bool last = w + 1 == wanted.size();
            found = last && term.prefix ? word.startsWith(wanted.at(w)) : word == wanted.at(w);
        }
        if (found)
            return true;
    }
    return false;
}

QString SearchQuery::fold(QStringView text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toString().toLower();
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare += c;
    }
    return bare.toCaseFolded();
}

} // namespace ledgerly
