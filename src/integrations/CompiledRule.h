#pragma once

#include "core/Result.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <unicode/regex.h>

namespace ledgerly {

// A rule's pattern compiled and its template read once, to fill many texts: what RuleTemplate::fillTemplate
// does, without compiling the pattern and scanning the template for each text. Immutable once made, so one
// may be shared by the threads of a pull.
class CompiledRule final
{
public:
    // Fails as fillTemplate would on any text: the pattern does not compile.
    static Result<std::shared_ptr<const CompiledRule>> make(const QString& pattern, const QString& templateText);

    // The same as RuleTemplate::fillTemplate(subject, pattern, templateText).
    Result<std::optional<QString>> fill(const QString& subject) const;

private:
    // A stretch of the template's own text, then the group of one placeholder (none after the last).
    struct Piece
    {
        QString literal;
        bool hasGroup = false;
        // Names no group of the pattern: a match leaves it without a value.
        bool unknownGroup = false;
        int32_t group = 0;
    };

    CompiledRule() = default;

    std::unique_ptr<icu::RegexPattern> m_pattern;
    QList<Piece> m_pieces;
};

} // namespace ledgerly
