#include "platform/db/engines/SqliteEngine.h"

#include <QFile>
#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/db/engines/SqlText.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StrUtils.h"

namespace db {

namespace {

constexpr unsigned kDateTimeSubtype = 'D';
constexpr int kBusyTimeoutMs = 5000;
const char* const kNowFunction = "getdate";

std::atomic<qint64> gNextSpid{51};

// current_timestamp: the local clock, marked so that it comes back as a date-time.
void NowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = StoredDateTimeText(rtl::Now()).toUtf8();
    sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(context, kDateTimeSubtype);
}

enum class DeclaredKind { Other, DateTime, Time };

DeclaredKind KindOf(const char* declared) {
    if (declared == nullptr) {
        return DeclaredKind::Other;
    }
    QString type = QString::fromUtf8(declared).trimmed().toUpper();
    type = type.left(type.indexOf(QLatin1Char('('))).trimmed();
    if (type == u"DATETIME" || type == u"SMALLDATETIME" || type == u"DATETIME2" || type == u"DATE") {
        return DeclaredKind::DateTime;
    }
    return type == u"TIME" ? DeclaredKind::Time : DeclaredKind::Other;
}

QVariant ColumnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return static_cast<qlonglong>(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, i);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    default:
        break;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                           sqlite3_column_bytes(st, i));
    DeclaredKind kind = KindOf(sqlite3_column_decltype(st, i));
    if (sqlite3_value_subtype(sqlite3_column_value(st, i)) == kDateTimeSubtype) {
        kind = DeclaredKind::DateTime;
    }
    if (kind == DeclaredKind::DateTime) {
        const QDateTime value = ParseStoredDateTime(text);
        if (value.isValid()) {
            return value;
        }
    } else if (kind == DeclaredKind::Time) {
        const QDateTime value = ParseStoredDateTime(QStringLiteral("2000-01-01 ") + text);
        if (value.isValid()) {
            return value.time();
        }
    }
    return text;
}

int BindValue(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        return sqlite3_bind_null(st, i);
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sqlite3_bind_blob(st, i, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    default:
        break;
    }
    QString text;
    if (v.typeId() == QMetaType::QDateTime) {
        text = StoredDateTimeText(v.toDateTime());
    } else if (v.typeId() == QMetaType::QDate) {
        text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        text = v.toString();
    }
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(st, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

struct StatementGuard {
    sqlite3_stmt* st;
    ~StatementGuard() { sqlite3_finalize(st); }
};

} // namespace

SqliteEngine::SqliteEngine(QString fileName) : fFileName(std::move(fileName)) {}

SqliteEngine::~SqliteEngine() {
    Close();
}

void SqliteEngine::Open() {
    Close();
    const QByteArray path = QFile::encodeName(fFileName);
    // Never create: a wrong name must fail as a wrong database name does.
    const int rc = sqlite3_open_v2(path.constData(), &fDb, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(fDb ? sqlite3_errmsg(fDb) : sqlite3_errstr(rc));
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\": %2").arg(fFileName, reason));
    }
    struct stat info {};
    try {
        if (::stat(path.constData(), &info) != 0) {
            throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\"").arg(fFileName));
        }
        sqlite3_extended_result_codes(fDb, 1);
        sqlite3_busy_timeout(fDb, kBusyTimeoutMs);
        int flags = SQLITE_UTF8;
#ifdef SQLITE_RESULT_SUBTYPE
        flags |= SQLITE_RESULT_SUBTYPE;
#endif
        sqlite3_create_function_v2(fDb, kNowFunction, 0, flags, nullptr, NowFunction, nullptr, nullptr,
                                   nullptr);
        Exec("PRAGMA foreign_keys = ON");
        // Reads the header, so a file that is no database fails here and not at the first statement.
        Exec("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        throw;
    }
    fDevice = info.st_dev;
    fInode = info.st_ino;
    fSpid = gNextSpid++;
}

void SqliteEngine::Close() {
    if (fDb == nullptr) {
        return;
    }
    if (InTransaction()) {
        sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(fDb);
    fDb = nullptr;
}

bool SqliteEngine::InTransaction() const {
    return fDb != nullptr && sqlite3_get_autocommit(fDb) == 0;
}

void SqliteEngine::Fail() const {
    throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(fDb)));
}

void SqliteEngine::Exec(const char* sql) {
    if (sqlite3_exec(fDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail();
    }
}

// The file at the path must still be the one opened; a replaced or removed file is a lost session.
void SqliteEngine::CheckSession() {
    if (fDb == nullptr) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected to database \"%1\"").arg(fFileName));
    }
    struct stat info {};
    if (::stat(QFile::encodeName(fFileName).constData(), &info) != 0 || info.st_dev != fDevice ||
        info.st_ino != fInode) {
        Close();
        throw EConnectionLost(
            QStringLiteral("Connection lost: database file \"%1\" was replaced or removed").arg(fFileName));
    }
}

void SqliteEngine::SetAutoCommit(bool on) {
    fAutoCommit = on;
    if (on && InTransaction()) {
        Exec("COMMIT");
    }
}

void SqliteEngine::StartTransaction() {
    CheckSession();
    if (!InTransaction()) {
        Exec("BEGIN IMMEDIATE");
    }
}

void SqliteEngine::Commit() {
    CheckSession();
    if (InTransaction()) {
        Exec("COMMIT");
    }
}

void SqliteEngine::Rollback() {
    CheckSession();
    if (InTransaction()) {
        Exec("ROLLBACK");
    }
}

ResultSet SqliteEngine::Run(const QString& sql, const std::vector<Param>& params, bool wantRows) {
    CheckSession();
    const QByteArray text = sqltext::AdaptTSql(sql, QString::fromLatin1(kNowFunction), fSpid).toUtf8();
    ResultSet result;
    bool captured = false;
    bool changed = false;
    int affected = 0;
    const char* p = text.constData();
    const char* const end = p + text.size();
    // Statement by statement, in whatever transaction the session is in.
    while (p < end) {
        CheckSession();
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(fDb, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK) {
            Fail();
        }
        p = tail;
        if (st == nullptr) {
            continue; // blanks or a comment
        }
        StatementGuard guard{st};
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i);
            if (name == nullptr) {
                continue;
            }
            const QString wanted = QString::fromUtf8(name + 1);
            for (const Param& param : params) {
                if (rtl::SameText(param.Name, wanted)) {
                    if (BindValue(st, i, param.Value) != SQLITE_OK) {
                        Fail();
                    }
                    break;
                }
            }
        }
        const bool readOnly = sqlite3_stmt_readonly(st) != 0;
        if (!fAutoCommit && !readOnly && !InTransaction()) {
            Exec("BEGIN IMMEDIATE");
        }
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(fDb);
        int rc = sqlite3_step(st);
        // The first step prepares the statement again when another connection changed the schema since
        // prepare, so names and count are taken from it as it runs.
        const int columns = sqlite3_column_count(st);
        const bool keep = wantRows && !captured && columns > 0;
        if (keep) {
            for (int i = 0; i < columns; ++i) {
                result.columns << QString::fromUtf8(sqlite3_column_name(st, i));
            }
        }
        for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
            if (keep) {
                std::vector<QVariant> row;
                row.reserve(columns);
                for (int i = 0; i < columns; ++i) {
                    row.push_back(ColumnValue(st, i));
                }
                result.rows.push_back(std::move(row));
            }
        }
        if (rc != SQLITE_DONE) {
            Fail();
        }
        captured = captured || keep;
        if (!readOnly) {
            // sqlite3_changes keeps the count of an earlier statement after DDL.
            changed = true;
            if (sqlite3_total_changes64(fDb) != totalBefore) {
                affected += sqlite3_changes(fDb);
            }
        }
    }
    result.rowsAffected = changed ? affected : -1;
    return result;
}

} // namespace db
