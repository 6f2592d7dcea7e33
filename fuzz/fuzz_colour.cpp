// Random texts through the colour parser of the stored colour scheme.
//
// Input: the text as UTF-8.

#include "views/theme/ColourScheme.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ledgerly;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_colour: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Colour> colour = ColourScheme::parseColour(text);
    if (!colour)
        return 0;
    check(text.startsWith(QLatin1Char('#')) || text.size() < 40, "a long text without '#' gave a colour");
    // What is stored is read back as the same colour.
    const std::optional<Colour> again = ColourScheme::parseColour(colour->text());
    check(again.has_value(), "a stored colour does not parse");
    check(*again == *colour, "a stored colour reads back as another");
    return 0;
}
