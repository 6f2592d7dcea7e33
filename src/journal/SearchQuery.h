#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace ledgerly {

// What the user typed in the search field, read as a search: terms that must all be found, "a quoted phrase"
// as one term, -term to leave out the entries that have it, and OR between alternatives. Case and accents
// never count. A term of three characters or more is found anywhere in the text ("udge" in "budget", "2.3" in
// "v2.3"); a shorter one as a word or, the last one typed, as the start of a word; one without a letter or a
// digit ("*", an emoji) as the characters themselves.
//
// It becomes one SQL statement over the two indexes of SearchIndex, with every term bound as a value quoted as
// an FTS5 string: no input can change what the query means. The same reading matches texts in memory, which
// the file does not hold yet.
class SearchQuery final
{
public:
    explicit SearchQuery(const QString& input);

    // Nothing to look for: no alternative has a term that must be found.
    bool isEmpty() const { return m_alternatives.isEmpty(); }

    // The statement: selects pk, day, date and text of the unbinned entries found, newest day first, at most
    // as many as the last value bound. Bind bindings() in order, then the limit.
    QString statement() const;
    QStringList bindings() const { return m_bindings; }

    // Whether text, as it stands in memory, is found by the search.
    bool matches(const QString& text) const;

    // Text as the substring index holds it: accents dropped, case folded.
    static QString fold(QStringView text);

private:
    enum class Kind
    {
        Substring,  // three characters or more, in the substring index
        Word,       // shorter, with a letter or a digit, in the word index
        Characters, // shorter, without: looked for in the text itself
    };
    struct Term
    {
        QString text; // folded for Substring, as typed otherwise
        Kind kind = Kind::Word;
        bool excluded = false;
        bool prefix = false;
    };
    using Alternative = QList<Term>;

    void build();
    bool matches(const Term& term, const QString& text, const QString& folded, const QStringList& words) const;

    QList<Alternative> m_alternatives;
    QString m_statement;
    QStringList m_bindings;
};

} // namespace ledgerly
