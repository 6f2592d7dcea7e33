#include "platform/oauth2/FormEncoding.h"

#include <QUrl>

namespace ledgerly::FormEncoding {

QByteArray encode(const QList<QPair<QString, QString>>& items)
{
    QByteArray out;
    for (const auto& [key, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace ledgerly::FormEncoding
