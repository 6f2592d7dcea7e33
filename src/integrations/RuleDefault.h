#pragma once

#include <QList>
#include <span>

class QObject;

namespace ledgerly {

class EventConfiguration;

// One rule as a service ships it, and the kind its entries' labels name.
struct RuleDefault
{
    const char* name;
    const char* field;
    const char* pattern;
    const char* templateText;
    const char* labelKind;
};

// The rules of defaults, in their order, children of parent (each read from the settings where the user edited
// it).
QList<EventConfiguration*> makeRules(std::span<const RuleDefault> defaults, QObject* parent);

} // namespace ledgerly
