/*
 * Turns the program's engine settings and a connection string's values into an engine. With SQLite
 * that is a file engine on a path built from the server folder and database name; otherwise it is
 * an ODBC engine on a SQL Server connect string.
 */
#include "platform/db/EngineFactory.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/db/engines/OdbcEngine.h"
#include "platform/db/engines/SqliteEngine.h"

namespace db {

EngineSettings& DefaultEngine() {
    // A function-local static: one shared set, made on the first call, that every caller reads and
    // changes.
    static EngineSettings settings;
    return settings;
}

std::unique_ptr<Engine> CreateEngine(const EngineSettings& engine, const ConnectionSettings& settings,
                                     int port) {
    if (engine.kind == EngineKind::SQLite) {
        return std::make_unique<SqliteEngine>(SqliteFileName(engine, settings));
    }
    // A positive connectTimeout from the connection string wins; 0 or less falls back to the
    // engine's loginTimeout.
    return std::make_unique<OdbcEngine>(
        OdbcEngine::SqlServerConnectString(engine.odbcDriver, settings, port), true,
        settings.connectTimeout > 0 ? settings.connectTimeout : engine.loginTimeout);
}

QString SqliteFileName(const EngineSettings& engine, const ConnectionSettings& settings) {
    QString base = engine.baseFolder;
    if (base.isEmpty()) {
        // Without an application object there is no executable folder to ask, so the working
        // folder is used.
        base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    }
    const QString folder =
        QDir::isAbsolutePath(settings.server) ? settings.server : QDir(base).filePath(settings.server);
    return QDir(folder).filePath(settings.database + QStringLiteral(".db"));
}

} // namespace db
