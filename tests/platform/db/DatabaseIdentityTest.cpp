#include "platform/db/Database.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace {

QString Identity(db::EngineKind kind, const QString& server, const QString& database,
                 const QString& base = QString()) {
    db::EngineSettings engine;
    engine.kind = kind;
    engine.baseFolder = base;
    db::ConnectionSettings settings;
    settings.server = server;
    settings.database = database;
    return db::DatabaseIdentity(engine, settings);
}

} // namespace

// One SQL Server database, however its server is spelt, is one database; another port, instance or
// database is another.
TEST(DatabaseIdentity, OneSqlServerDatabaseHowEverItIsSpelt) {
    const QString one =
        Identity(db::EngineKind::SQLServer, QStringLiteral("sql1"), QStringLiteral("VTACommon"));
    for (const char* server :
         {"SQL1", " sql1 ", "sql1,1433", "sql1, 1433", "tcp:sql1", "TCP:Sql1,1433", "tcp: sql1 ,01433"}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(
            Identity(db::EngineKind::SQLServer, QString::fromLatin1(server), QStringLiteral(" vtacommon ")),
            one);
    }
    const struct {
        const char* server;
        const char* database;
    } others[] = {
        {"sql1,1444", "VTACommon"},
        {"sql1\\INST", "VTACommon"},
        {"sql2", "VTACommon"},
        {"sql1", "VTACommon2"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(std::string(other.server) + " " + other.database);
        EXPECT_NE(Identity(db::EngineKind::SQLServer, QString::fromLatin1(other.server),
                           QString::fromLatin1(other.database)),
                  one);
    }
    // A named instance is one however its name and host are cased.
    EXPECT_EQ(Identity(db::EngineKind::SQLServer, QStringLiteral("tcp:SQL1\\Inst"), QStringLiteral("db")),
              Identity(db::EngineKind::SQLServer, QStringLiteral("sql1\\inst"), QStringLiteral("DB")));
}

// One SQLite file, whether it is named by its folder, through a symbolic link or relative to the
// program's folder.
TEST(DatabaseIdentity, OneSqliteFileHoweverItsFolderIsNamed) {
    vtatest::TempFolder dir;
    ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("data"))));
    vtatest::WriteText(dir.File(QStringLiteral("data/common.db")), QString());
    ASSERT_TRUE(QFile::link(dir.File(QStringLiteral("data")), dir.File(QStringLiteral("linked"))));
    const QString real = QDir(dir.File(QStringLiteral("data"))).canonicalPath();
    const QString one = Identity(db::EngineKind::SQLite, real, QStringLiteral("common"));
    EXPECT_EQ(one, QStringLiteral("SQLite:") + real + QStringLiteral("/common.db"));
    EXPECT_EQ(Identity(db::EngineKind::SQLite, dir.File(QStringLiteral("linked")), QStringLiteral("common")),
              one);
    EXPECT_EQ(Identity(db::EngineKind::SQLite, QStringLiteral("data"), QStringLiteral("common"), dir.Path()),
              one);
    EXPECT_EQ(Identity(db::EngineKind::SQLite, QStringLiteral("linked/../data/"), QStringLiteral("common"),
                       dir.Path()),
              one);
    // A file that is not there yet is still named by its folder's real path.
    EXPECT_EQ(Identity(db::EngineKind::SQLite, QStringLiteral("linked"), QStringLiteral("store"), dir.Path()),
              QStringLiteral("SQLite:") + real + QStringLiteral("/store.db"));
}
