#pragma once

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

#include "platform/db/Database.h"
#include "platform/db/StoredDateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/TestSupport.h"

namespace dbtest {

// Runs sql on a database file with plain sqlite3 (creating the file).
inline void Sqlite(const QString& file, const QString& sql) {
    vtatest::RunSql(file, sql);
}

// The single value of a query, read with plain sqlite3.
inline QString SqliteValue(const QString& file, const QString& sql) {
    return vtatest::SqlValue(file, sql);
}

inline const char* kSchema =
    "CREATE TABLE Item (Code TEXT COLLATE NOCASE PRIMARY KEY, Name TEXT, Qty INTEGER,"
    " Big INTEGER, Price REAL, Stamp DATETIME, Note TEXT);";

// A store database "store" in the folder "data" under a temporary base folder, reached through
// the embedded engine.
class SqliteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(Folder());
        Sqlite(File(), QString::fromLatin1(kSchema));
        savedFormat = rtl::FormatSettings();
        db::DefaultEngine().kind = db::EngineKind::SQLite;
        db::DefaultEngine().baseFolder = temp.Path();
    }
    void TearDown() override {
        db::DefaultEngine() = db::EngineSettings();
        rtl::FormatSettings() = savedFormat;
    }

    QString Folder() const { return temp.Path() + QStringLiteral("data"); }
    QString File(const QString& database = QStringLiteral("store")) const {
        return Folder() + QLatin1Char('/') + database + QStringLiteral(".db");
    }
    static QString ConnectString(const QString& database = QStringLiteral("store")) {
        return QStringLiteral("Provider Name=SQL Server;Server=data;Database=") + database +
               QStringLiteral(";User ID=sa;Password=;Login Prompt=False;Connect Timeout=0;");
    }
    void OpenStore(db::Connection& c) {
        c.SetConnectString(ConnectString());
        c.Open();
    }
    // Puts a fresh database file in the place of the open one, as a restore from backup would.
    void ReplaceFile() {
        const QString fresh = File(QStringLiteral("fresh"));
        QFile::remove(fresh);
        vtatest::RunSqlNow(fresh, QString::fromLatin1(kSchema));
        ASSERT_EQ(0, std::rename(fresh.toUtf8().constData(), File().toUtf8().constData()));
    }
    static void Exec(db::Connection& c, const QString& sql) {
        db::Query q(&c);
        q.SQL << sql;
        q.Execute();
    }

    vtatest::TempFolder temp;
    rtl::TFormatSettings savedFormat;
};

} // namespace dbtest
