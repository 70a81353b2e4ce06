#pragma once

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

#include "platform/db/Database.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/TestSupport.h"

namespace dbtest {

// Runs sql on a database file with plain sqlite3 (creating the file).
inline void Sqlite(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.toStdString());
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(message);
    }
}

// The single value of a query, read with plain sqlite3.
inline QString SqliteValue(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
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
        Sqlite(fresh, QString::fromLatin1(kSchema));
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
