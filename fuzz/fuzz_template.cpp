// Random subjects, patterns and templates through the template engine and a rule.
//
// Input: one byte that picks the encoding (even: UTF-8; odd: raw UTF-16 code units, little-endian, so lone
// surrogates reach the engine), then subject, pattern and template separated by NUL characters.

#include "integrations/EventConfiguration.h"
#include "integrations/RuleTemplate.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace ledgerly;

namespace {

QStringList decode(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    QString text;
    if (data[0] % 2 == 0) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        const size_t units = (size - 1) / 2;
        text.resize(qsizetype(units));
        for (size_t i = 0; i < units; ++i)
            text[qsizetype(i)] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
    }
    return text.split(QChar(0));
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_template: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Creating a rule reads the settings: keep the user's own out of reach.
    const QByteArray home = QDir::tempPath().toLocal8Bit() + "/ledgerly-fuzz";
    QDir().mkpath(QString::fromLocal8Bit(home + "/config"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList parts = decode(data, size);
    const QString subject = parts.value(0);
    const QString pattern = parts.value(1);
    const QString templateText = parts.value(2);

    const Result<std::optional<QString>> filled = RuleTemplate::fillTemplate(subject, pattern, templateText);

    static EventConfiguration rule(QStringLiteral("Fuzz"), QStringLiteral("title"), QString(), QString());
    rule.setRule(pattern, templateText);
    const Result<void> valid = rule.validate();
    if (valid.isFailure())
        check(valid.error().details().value(QString::fromLatin1(invalidValueKey)).toString() == templateText,
              "validate names another template");

    // The rule is the engine with its own pattern and template: the same outcome.
    const Result<std::optional<QString>> applied = rule.apply(subject);
    check(applied.isSuccess() == filled.isSuccess(), "apply and fillTemplate disagree on failure");
    if (applied.isSuccess())
        check(applied.value() == filled.value(), "apply and fillTemplate disagree on the text");
    else
        check(applied.error().message() == filled.error().message(), "apply and fillTemplate fail differently");

    // A template without placeholders comes back unchanged whenever the pattern matches.
    const Result<QList<Match>> placeholders =
        RuleTemplate::allMatches(templateText, RuleTemplate::placeholderExpression());
    check(placeholders.isSuccess(), "the placeholder scan failed");
    if (filled.isSuccess() && filled.value() && placeholders.value().isEmpty())
        check(*filled.value() == templateText, "a template without placeholders was changed");
    return 0;
}
