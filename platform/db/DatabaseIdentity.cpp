#include "platform/db/DatabaseIdentity.h"

#include <QDir>
#include <QFileInfo>

#include "platform/db/ServerAddress.h"

namespace db {

QString DatabaseIdentity(const EngineSettings& engine, const ConnectionSettings& settings) {
    if (engine.kind == EngineKind::SQLite) {
        // The file itself, through any symbolic link; a file not made yet by its folder's real path.
        const QFileInfo file(SqliteFileName(engine, settings));
        QString canonical = file.canonicalFilePath();
        if (canonical.isEmpty()) {
            const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
            canonical = folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                                         : QDir(folder).filePath(file.fileName());
        }
        return QStringLiteral("SQLite:") + canonical;
    }
    // One server has several spellings: "SQL1", "sql1,1433" and "tcp:sql1" name the same; an instance
    // name without a port is reached through the browser service, so it keeps no port.
    const ServerAddress address = ServerAddress::Parse(settings.server);
    QString port = address.port;
    if (port.isEmpty() && address.instance.isEmpty()) {
        port = QStringLiteral("1433");
    }
    bool numeric = false;
    if (const int number = port.toInt(&numeric); numeric) {
        port = QString::number(number); // "01433" is 1433
    }
    return QStringLiteral("SQLServer:") + address.HostAndInstance().toLower() +
           (port.isEmpty() ? QString() : QLatin1Char(',') + port.toLower()) + QLatin1Char('/') +
           settings.database.trimmed().toLower();
}

} // namespace db
