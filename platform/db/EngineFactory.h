#pragma once

// Which engine reaches a connection string's server, under the settings the program sets once.

#include <QString>
#include <memory>

#include "platform/db/ConnectionString.h"

namespace db {

class Engine;

enum class EngineKind { SQLServer, SQLite };

struct EngineSettings {
    EngineKind kind = EngineKind::SQLServer;
    QString odbcDriver = QStringLiteral("FreeTDS");
    // Seconds an ODBC login may take when the connection string sets no limit: a server that takes the
    // connection and never answers must not hold the service.
    int loginTimeout = 60;
    // Folder against which a relative SQLite server folder is resolved (the executable's folder).
    QString baseFolder;
};
EngineSettings& DefaultEngine();

// The engine for a connection string's values; port is used for a server named without port or instance.
std::unique_ptr<Engine> CreateEngine(const EngineSettings& engine, const ConnectionSettings& settings,
                                     int port);

// The embedded engine's file: <Server>/<Database>.db, a relative server folder under the base folder.
QString SqliteFileName(const EngineSettings& engine, const ConnectionSettings& settings);

} // namespace db
