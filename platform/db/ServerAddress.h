#pragma once

// A SQL Server address as the suite writes it: "host", "host\instance", "host,port" or
// "host\instance,port", each with an optional "tcp:" before it.

#include <QString>

namespace db {

struct ServerAddress {
    QString host;
    QString instance; // empty for the default instance
    QString port;     // empty when none is written

    // "host" or "host\instance".
    QString HostAndInstance() const;
    // Blanks around each part are dropped.
    static ServerAddress Parse(const QString& server);
};

} // namespace db
