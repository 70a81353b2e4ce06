/*
 * Checks that a DatabaseLock taken for a SQLite file is found under every name of that file, and
 * that a missing file or an unreachable server yields NotReached without creating anything. The
 * fixture builds each lock with a temporary folder as the engine's base folder, so relative server
 * names resolve inside it. A second lock on a file already locked reports HeldByAnother, along
 * with the holder's pid and the same lock path. Dropping a lock releases the file for the next
 * one.
 */
#include "platform/db/DatabaseLock.h"

#include "tests/support/SilentServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

class DatabaseLock : public ::testing::Test {
protected:
    // Every lock uses the same owner name, so the lock folder is always "vtaTSOSvr-lock".
    std::unique_ptr<db::DatabaseLock> Lock(const QString& server, const QString& database) {
        db::EngineSettings engine;
        engine.kind = db::EngineKind::SQLite;
        engine.baseFolder = dir.Path();
        db::ConnectionSettings settings;
        settings.server = server;
        settings.database = database;
        // Each lock is returned on the heap so a test can hold several at once and release one
        // early with reset.
        return std::make_unique<db::DatabaseLock>(QStringLiteral("vtaTSOSvr"), engine, settings);
    }
    QString Folder(const char* name) const {
        return QDir(dir.Path()).absoluteFilePath(QString::fromLatin1(name));
    }

    vtatest::TempFolder dir;
};

} // namespace

// Every name of one file finds one lock, beside the file itself: its folder, a link to the folder, a
// folder relative to the base, a link to the file from another folder under another name.
TEST_F(DatabaseLock, OneSqliteFileHasOneLockHoweverItIsNamed) {
    ASSERT_TRUE(QDir().mkpath(Folder("db")));
    ASSERT_TRUE(QDir().mkpath(Folder("elsewhere")));
    vtatest::WriteText(Folder("db/common.db"), QStringLiteral("x"));
    vtatest::WriteText(Folder("db/other.db"), QStringLiteral("x"));
    ASSERT_TRUE(QFile::link(Folder("db"), Folder("linked")));
    ASSERT_TRUE(QFile::link(Folder("db/common.db"), Folder("elsewhere/alias.db")));

    auto first = Lock(Folder("db"), QStringLiteral("common"));
    ASSERT_TRUE(first->Held()) << first->Error().toStdString();
    const QString real = QFileInfo(Folder("db")).canonicalFilePath();
    // The lock file sits in a folder beside the file's real, link-resolved folder and is named
    // after the file plus ".lock".
    EXPECT_EQ(first->Where(), real + QStringLiteral("/vtaTSOSvr-lock/common.db.lock"));
    const struct {
        QString server;
        const char* database;
    } spellings[] = {
        {Folder("linked"), "common"},
        {QStringLiteral("db"), "common"},
        {QStringLiteral("elsewhere/../db/"), "common"},
        {Folder("elsewhere"), "alias"},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE((s.server + QLatin1Char(' ') + QString::fromLatin1(s.database)).toStdString());
        const auto second = Lock(s.server, QString::fromLatin1(s.database));
        // A second lock from this same process is still refused, and its holder pid is this
        // process's own.
        EXPECT_EQ(second->Result(), db::DatabaseLock::State::HeldByAnother) << second->Error().toStdString();
        EXPECT_EQ(second->HolderPid(), qint64(::getpid()));
        EXPECT_EQ(second->Where(), first->Where());
    }
    // Another file in the same folder gets a lock of its own.
    EXPECT_TRUE(Lock(Folder("db"), QStringLiteral("other"))->Held());
    // The alias link's folder gets no lock folder, because the lock goes beside the file the link
    // points to.
    EXPECT_FALSE(QFileInfo::exists(Folder("elsewhere/vtaTSOSvr-lock")));

    first.reset();
    // Only after the first lock is dropped can the file be locked again, here under its alias.
    EXPECT_TRUE(Lock(Folder("elsewhere"), QStringLiteral("alias"))->Held());
}

// A database that is not there is not served from here, and nothing is made beside a wrong name; a
// server that cannot be reached says why.
TEST_F(DatabaseLock, ADatabaseThatIsNotThereIsNotReachedAndNothingIsMade) {
    ASSERT_TRUE(QDir().mkpath(Folder("db")));
    for (const auto& [server, database] : {std::pair{Folder("db"), QStringLiteral("missing")},
                                           {Folder("nowhere"), QStringLiteral("common")}}) {
        SCOPED_TRACE((server + QLatin1Char(' ') + database).toStdString());
        const auto lock = Lock(server, database);
        EXPECT_EQ(lock->Result(), db::DatabaseLock::State::NotReached);
        // The error names the server and database as they were given, not resolved, plus ".db".
        EXPECT_EQ(lock->Error(), server + QLatin1Char('/') + database + QStringLiteral(".db is not there"));
    }
    // Neither a refused name nor a missing folder leaves a lock folder behind.
    EXPECT_TRUE(QDir(Folder("db")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folder("nowhere")));

    const QString driver = vtatest::FreeTdsDriver();
    if (driver.isEmpty()) {
        GTEST_SKIP() << "the FreeTDS ODBC driver (tdsodbc) is not installed";
    }
    db::EngineSettings engine;
    engine.odbcDriver = driver;
    db::ConnectionSettings settings;
    settings.server = QStringLiteral("127.0.0.1,9"); // nothing listens on the discard port
    settings.database = QStringLiteral("VTACommon");
    settings.user = QStringLiteral("sa");
    settings.password = QStringLiteral("unused");
    const db::DatabaseLock lock(QStringLiteral("vtaTSOSvr"), engine, settings);
    EXPECT_EQ(lock.Result(), db::DatabaseLock::State::NotReached);
    EXPECT_FALSE(lock.Error().isEmpty());
    // The error must not carry the password, so a log of it gives nothing away.
    EXPECT_FALSE(lock.Error().contains(QStringLiteral("unused"))) << lock.Error().toStdString();
}
