/*
 * Splits a server string into host, instance and port, and joins host and instance back with a
 * backslash.
 */
#include "platform/db/ServerAddress.h"

namespace db {

QString ServerAddress::HostAndInstance() const {
    return instance.isEmpty() ? host : host + QLatin1Char('\\') + instance;
}

ServerAddress ServerAddress::Parse(const QString& server) {
    QString text = server.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        text = text.mid(4).trimmed();
    }
    ServerAddress address;
    // The port follows the first comma, and the instance follows the first backslash of the host
    // part: " tcp:db1\sales , 1433 " gives host db1, instance sales and port 1433.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    const QString hostPart = comma >= 0 ? text.left(comma).trimmed() : text;
    if (comma >= 0) {
        address.port = text.mid(comma + 1).trimmed();
    }
    if (const qsizetype slash = hostPart.indexOf(QLatin1Char('\\')); slash >= 0) {
        address.host = hostPart.left(slash).trimmed();
        address.instance = hostPart.mid(slash + 1).trimmed();
    } else {
        address.host = hostPart;
    }
    return address;
}

} // namespace db
