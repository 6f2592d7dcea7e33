#include "integrations/RuleDefault.h"

#include "integrations/EventConfiguration.h"

namespace ledgerly {

QList<EventConfiguration*> makeRules(std::span<const RuleDefault> defaults, QObject* parent)
{
    QList<EventConfiguration*> rules;
    for (const RuleDefault& rule : defaults)
        rules << new EventConfiguration(QString::fromUtf8(rule.name), QString::fromUtf8(rule.field),
                                        QString::fromUtf8(rule.pattern), QString::fromUtf8(rule.templateText), parent);
    return rules;
}

} // namespace ledgerly
