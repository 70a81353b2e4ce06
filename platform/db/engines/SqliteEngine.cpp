#include "platform/db/engines/SqliteEngine.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "platform/db/ConnectionLost.h"
#include "platform/db/LockWait.h"
#include "platform/db/StoredDateTime.h"
#include "platform/db/engines/SqlText.h"
#include "platform/db/engines/SqliteIdleHandlePool.h"
#include "platform/db/engines/SqliteRows.h"
#include "platform/db/engines/TSqlAdapter.h"
#include "platform/os/OperatorWait.h"
#include "platform/rtl/Clock.h"

namespace db {

using sqlite::Statement;
using sqlite::StatementCache;

namespace {

// Pauses between tries for a lock that another program holds; the last one repeats. The wait hook is
// asked before each.
constexpr int kLockWaitDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr QLatin1StringView kNowFunction("getdate");

// Literals this long in a change statement go to the engine as bound values (see tsql::Lifting): the
// marking's statements each carry the request and the answer. Measured with the benchmark's drain, a
// document takes 60% more instructions when they are read as text.
constexpr qsizetype kLiftedLiteralMin = 1024;
// Texts up to this size that hold one statement keep it prepared.
constexpr qsizetype kKeptTextMax = 4096;

std::atomic<qint64> gNextSpid{51};

// current_timestamp: the local clock, marked so that it comes back as a date-time.
void NowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = StoredDateTimeText(rtl::Now()).toUtf8();
    sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(context, sqlite::kDateTimeSubtype);
}

// Sessions of this process that hold reads now. A commit on a file waits for every read lock on it, so a
// session about to change a file first ends the held reads of the others on it.
std::vector<SqliteEngine*>& HoldingSessions() {
    static auto* const sessions = new std::vector<SqliteEngine*>; // outlives sessions closed at exit
    return *sessions;
}

// Operator waits in progress: while there is one, no session holds reads.
int gOperatorWaits = 0;

bool OnlyBlanks(const char* p, const char* end) {
    return std::all_of(p, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// What the statements of one Run have given so far.
struct SqliteEngine::Outcome {
    ResultSet result;
    bool wantRows;
    bool captured = false;
    bool changed = false;
    int affected = 0;

    ResultSet Result() {
        result.rowsAffected = changed ? affected : -1;
        return std::move(result);
    }
};

SqliteEngine::SqliteEngine(QString fileName)
    : fFileName(std::move(fileName)), fPath(QFile::encodeName(fFileName)), fWatch(fPath),
      fTurn(std::make_unique<QObject>()) {}

SqliteEngine::~SqliteEngine() {
    Close();
}

// Another program holds a lock that the statement needs: it waits, as a SQL Server session waits on
// locks, until the lock is free, the statement's time-out has passed or the program's hook gives up.
int SqliteEngine::OnBusy(void* engine, int count) {
    auto* self = static_cast<SqliteEngine*>(engine);
    const uint32_t now = rtl::GetTickCount();
    if (count == 0) {
        self->fLockWaitSince = now;
    }
    int64_t delayMs = kLockWaitDelaysMs[std::min<size_t>(size_t(count), std::size(kLockWaitDelaysMs) - 1)];
    if (self->fCommandTimeout > 0) {
        // Modulo 2^32: the tick count wraps.
        const int64_t leftMs =
            int64_t(self->fCommandTimeout) * 1000 - int64_t(uint32_t(now - self->fLockWaitSince));
        if (leftMs <= 0) {
            return 0;
        }
        delayMs = std::min(delayMs, leftMs + 1);
    }
    if (!LockWaitMayGoOn()) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return 1;
}

int SqliteEngine::OnCommit(void* engine) {
    static_cast<SqliteEngine*>(engine)->fWatch.Committed();
    return 0;
}

void SqliteEngine::Open() {
    Close();
    struct stat info {};
    const bool found = ::stat(fPath.constData(), &info) == 0;
    // A handle waiting on a removed file is closed, so the file's space goes back; a session without
    // pooling takes none up.
    if (TakeIdle(fPath, found && fPooling ? &info : nullptr)) {
        try {
            sqlite3_busy_handler(fDb, OnBusy, this);
            sqlite3_commit_hook(fDb, OnCommit, this);
            // Reads the header as a fresh open does.
            Exec("SELECT count(*) FROM sqlite_master");
            fSpid = gNextSpid++;
            return;
        } catch (const std::exception&) {
            Release(false); // opened anew below, which gives the reason
        }
    }
    // Never create: a wrong name must fail as a wrong database name does.
    // A connection is used by one thread at a time, and nothing reads the library's memory statistics:
    // neither needs a lock around every call and every allocation.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // refused, harmlessly, once the library is in use
        return true;
    }();
    (void)configured;
    const int rc =
        sqlite3_open_v2(fPath.constData(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(fDb ? sqlite3_errmsg(fDb) : sqlite3_errstr(rc));
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\": %2").arg(fFileName, reason));
    }
    try {
        if (::stat(fPath.constData(), &info) != 0) {
            throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\"").arg(fFileName));
        }
        // Before anything of the file is read: a file rewritten after this is not the one known.
        fWatch.Opened(fDb, info);
        sqlite3_extended_result_codes(fDb, 1);
        sqlite3_busy_handler(fDb, OnBusy, this);
        sqlite3_commit_hook(fDb, OnCommit, this);
        int flags = SQLITE_UTF8;
#ifdef SQLITE_RESULT_SUBTYPE
        flags |= SQLITE_RESULT_SUBTYPE;
#endif
        sqlite3_create_function_v2(fDb, kNowFunction.data(), 0, flags, nullptr, NowFunction, nullptr, nullptr,
                                   nullptr);
        // The count reads the header, so a file that is no database fails here and not at the first
        // statement.
        Exec("PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_master");
    } catch (...) {
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        fWatch.Forget();
        throw;
    }
    fSpid = gNextSpid++;
}

void SqliteEngine::Close() {
    Release(true);
}

bool SqliteEngine::TakeIdle(const QByteArray& path, const struct ::stat* file) {
    sqlite::IdleHandlePool* const pool = sqlite::IdleHandlePool::Get();
    std::optional<sqlite::IdleHandlePool::Idle> idle;
    if (pool != nullptr) {
        idle = pool->Take(path, file);
    }
    if (!idle) {
        return false;
    }
    fDb = idle->db;
    fStatements = std::move(idle->statements);
    fWatch.Opened(fDb, *file, &idle->stamp);
    return true;
}

void SqliteEngine::Release(bool reusable) {
    if (fDb == nullptr) {
        return;
    }
    fHeldReads = false;
    std::erase(HoldingSessions(), this);
    if (InTransaction()) {
        reusable = sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && reusable;
    }
    for (sqlite3_stmt* st = sqlite3_next_stmt(fDb, nullptr); reusable && st != nullptr;
         st = sqlite3_next_stmt(fDb, st)) {
        reusable = sqlite3_stmt_busy(st) == 0;
    }
    sqlite3* db = std::exchange(fDb, nullptr);
    StatementCache statements = std::move(fStatements);
    fStatements = StatementCache();
    statements.ForgetRecent();
    // The handle waits only on the file it knows: one rewritten while the session was open (a restore in
    // place) does not match what its schema and statements were read from.
    sqlite::IdleHandlePool* const pool = fPooling ? sqlite::IdleHandlePool::Get() : nullptr;
    sqlite::FileStamp now;
    const bool fit =
        pool != nullptr && reusable && sqlite3_get_autocommit(db) != 0 && fWatch.StillKnown(db, now);
    fWatch.Forget();
    if (!fit) {
        sqlite::IdleHandlePool::Close(db, statements);
        return;
    }
    sqlite3_db_release_memory(db);
    // It belongs to no session while it waits.
    sqlite3_busy_handler(db, nullptr, nullptr);
    sqlite3_commit_hook(db, nullptr, nullptr);
    pool->Put({fPath, now, db, std::move(statements)});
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
    fWatch.Restamp(fDb);
}

// The file at the path must still be the one opened; a replaced or removed file is a lost session.
void SqliteEngine::CheckSession(bool closeWhenLost) {
    if (fDb == nullptr) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected to database \"%1\"").arg(fFileName));
    }
    const char* lost = nullptr;
    switch (fWatch.LookAt(fDb)) {
    case sqlite::RestoreWatch::Look::Replaced:
        lost = "Connection lost: database file \"%1\" was replaced or removed";
        break;
    case sqlite::RestoreWatch::Look::WrittenOver:
        lost = "Connection lost: database file \"%1\" was written over while it was read";
        break;
    case sqlite::RestoreWatch::Look::Same:
        break;
    }
    if (lost != nullptr) {
        if (closeWhenLost) {
            Release(false);
        }
        throw EDatabaseReplaced(QString::fromLatin1(lost).arg(fFileName));
    }
}

std::shared_ptr<void> SqliteEngine::LetGoOfHeldReads() {
    const std::vector<SqliteEngine*> holding = HoldingSessions();
    for (SqliteEngine* session : holding) {
        session->EndHeldReads(); // it holds them again at its first read after the wait
    }
    ++gOperatorWaits;
    return std::shared_ptr<void>(nullptr, [](void*) { --gOperatorWaits; });
}

void SqliteEngine::BeginHeldReads() {
    // Reads held together are let go while a box waits for its operator: a writer to the file must not
    // wait for the box.
    static const bool letGoWhileAnOperatorWaits = [] {
        os::OperatorWait::OnEachWait(&SqliteEngine::LetGoOfHeldReads);
        return true;
    }();
    (void)letGoWhileAnOperatorWaits;
    Exec("BEGIN");
    // The read lock is taken now, so that the file as it is under the lock can be noted.
    Exec("PRAGMA schema_version");
    fHeldReads = true;
    HoldingSessions().push_back(this);
    fWatch.BeginHeldReads(fDb);
    LetGoAtTheTurn();
}

void SqliteEngine::LetGoAtTheTurn() {
    // One let-go waits at a time: reads held again within the same turn end with it.
    if (fLetGoPosted) {
        return;
    }
    fLetGoPosted = true;
    QMetaObject::invokeMethod(
        fTurn.get(),
        [this] {
            fLetGoPosted = false;
            if (fRunning > 0) {
                LetGoAtTheTurn();
            } else {
                EndHeldReads();
            }
        },
        Qt::QueuedConnection);
}

void SqliteEngine::EndHeldReads() {
    if (!fHeldReads) {
        return;
    }
    fWatch.EndHeldReads(fDb);
    fHeldReads = false;
    std::erase(HoldingSessions(), this);
    // Nothing was changed in it: ending it cannot lose work, and a failure leaves nothing behind.
    if (fDb != nullptr && sqlite3_get_autocommit(fDb) == 0 &&
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteEngine::EndOthersHeldReads() {
    const std::vector<SqliteEngine*> holding = HoldingSessions();
    for (SqliteEngine* other : holding) {
        if (other != this && other->fWatch.SameFile(fWatch)) {
            other->EndHeldReads(); // it holds them again at its next read
        }
    }
}

void SqliteEngine::SetAutoCommit(bool on) {
    EndHeldReads();
    fAutoCommit = on;
    if (on && InTransaction()) {
        EndOthersHeldReads();
        Exec("COMMIT");
    }
}

void SqliteEngine::StartTransaction() {
    EndHeldReads();
    CheckSession();
    // Deferred, as a SQL Server transaction takes its locks: the first change is what waits for another
    // program's write lock, so a lock time-out is that statement's error.
    if (!InTransaction()) {
        Exec("BEGIN");
    }
}

void SqliteEngine::Commit() {
    EndHeldReads();
    CheckSession();
    if (InTransaction()) {
        EndOthersHeldReads();
        Exec("COMMIT");
    }
}

void SqliteEngine::Rollback() {
    EndHeldReads();
    CheckSession();
    if (InTransaction()) {
        Exec("ROLLBACK");
    }
}

void SqliteEngine::Execute(const Statement& statement, const std::vector<Param>& params,
                           const std::vector<QByteArray>& values, Outcome& out, StatementCache::Kept* kept) {
    sqlite3_stmt* const st = statement.Handle();
    for (size_t k = 0; k < values.size(); ++k) {
        if (statement.BindText(int(k + 1), values[k]) != SQLITE_OK) {
            Fail();
        }
    }
    if (statement.BindByName(params) != SQLITE_OK) {
        Fail();
    }
    const bool readOnly = sqlite3_stmt_readonly(st) != 0;
    // A statement with columns that changes nothing is a read (BEGIN and COMMIT have none).
    const bool read = readOnly && sqlite3_column_count(st) > 0;
    if (fHeldReads && (!read || sqlite3_get_autocommit(fDb) != 0)) {
        EndHeldReads();
        CheckSession(false); // st may be a kept statement: closing would finalize it
    }
    if (!read) {
        EndOthersHeldReads();
    }
    if (read && !fHeldReads && !InTransaction() && gOperatorWaits == 0) {
        BeginHeldReads();
    }
    if (!fAutoCommit && !readOnly && !InTransaction()) {
        Exec("BEGIN IMMEDIATE");
    }
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(fDb);
    int rc = sqlite3_step(st);
    // The first step prepares the statement again when another connection changed the schema since
    // prepare, so the columns are taken from it as it runs.
    const int columns = sqlite3_column_count(st);
    const bool keep = out.wantRows && !out.captured && columns > 0;
    std::shared_ptr<sqlite::Rows> rows;
    if (keep) {
        sqlite::Columns described;
        const sqlite::Columns& columnsNow =
            kept != nullptr ? kept->CurrentColumns() : (described = sqlite::Columns::Of(st));
        out.result.columns = columnsNow.names;
        rows = std::make_shared<sqlite::Rows>(columns, columnsNow.kinds);
        out.result.source = rows;
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (keep) {
            rows->Add(st);
        }
    }
    if (rc != SQLITE_DONE) {
        Fail();
    }
    out.captured = out.captured || keep;
    if (!readOnly) {
        // sqlite3_changes keeps the count of an earlier statement after DDL.
        out.changed = true;
        if (sqlite3_total_changes64(fDb) != totalBefore) {
            out.affected += sqlite3_changes(fDb);
        }
    }
}

void SqliteEngine::RunText(const char* p, const char* end, const std::vector<Param>& params, Outcome& out) {
    while (p < end) {
        Statement st;
        const char* tail = nullptr;
        if (Statement::Prepare(fDb, p, end, st, &tail) != SQLITE_OK) {
            Fail();
        }
        p = tail;
        if (st) {
            Execute(st, params, {}, out, nullptr);
        }
    }
}

bool SqliteEngine::RunStatement(const QString& sql, const sqltext::Script& script, size_t i, bool keep,
                                bool last, const std::vector<Param>& params, Outcome& out) {
    // A short text of one statement stays prepared; its values outside select lists are bound, so that
    // texts differing only in them share the statement.
    tsql::Adapted adapted = tsql::Adapt(script, i, kNowFunction, fSpid, {keep, kLiftedLiteralMin});
    std::vector<QByteArray> values;
    values.reserve(adapted.values.size());
    for (QStringView literal : adapted.values) {
        values.push_back(tsql::LiteralValue(literal));
    }
    if (keep) {
        if (StatementCache::Kept* kept = fStatements.Find(adapted.text)) {
            Statement::Run run(kept->statement);
            Execute(kept->statement, params, values, out, kept);
            fStatements.Remember(sql, *kept, std::move(values));
            return true;
        }
    }
    QByteArray text = adapted.text.toUtf8();
    // A trigger's body holds statements of its own: it goes to the engine whole, with those after it.
    if (!keep && !last && !sqlite3_complete(text.constData())) {
        return false;
    }
    Statement st;
    const char* tail = nullptr;
    int rc = Statement::Prepare(fDb, text, st, &tail);
    if (!values.empty() && (rc != SQLITE_OK || !OnlyBlanks(tail, text.constData() + text.size()))) {
        // With its values lifted out, the text is none that the library takes as one statement (too many
        // values for it, say): it runs as written, which gives the library's own message if it fails too. It
        // is not kept under the text that failed.
        keep = false;
        values.clear();
        text = tsql::Adapt(script, i, kNowFunction, fSpid).text.toUtf8();
        rc = Statement::Prepare(fDb, text, st, &tail);
    }
    if (rc != SQLITE_OK) {
        Fail();
    }
    const char* const end = text.constData() + text.size();
    if (keep && st && OnlyBlanks(tail, end)) {
        StatementCache::Kept& kept = fStatements.Keep(adapted.text, std::move(st));
        Statement::Run run(kept.statement);
        Execute(kept.statement, params, values, out, &kept);
        fStatements.Remember(sql, kept, std::move(values));
        return true;
    }
    if (st) {
        Execute(st, params, values, out, nullptr);
    }
    RunText(tail, end, params, out);
    return true;
}

ResultSet SqliteEngine::Run(const QString& sql, const std::vector<Param>& params, bool wantRows) {
    return RunScript(sql, nullptr, params, wantRows);
}

ResultSet SqliteEngine::RunRead(const QString& sql, const sqltext::Script& read,
                                const std::vector<Param>& params, bool wantRows) {
    return RunScript(sql, &read, params, wantRows);
}

ResultSet SqliteEngine::RunScript(const QString& sql, const sqltext::Script* read,
                                  const std::vector<Param>& params, bool wantRows) {
    // A text may commit (autocommit, or a COMMIT of its own), whatever way it ends.
    struct StampAfter {
        SqliteEngine* self;
        ~StampAfter() {
            if (self->fDb != nullptr) {
                self->fWatch.Restamp(self->fDb);
            }
        }
    } stampAfter{this};
    ++fRunning;
    const auto ended = qScopeGuard([this] { --fRunning; });
    if (!fHeldReads) {
        CheckSession();
    }
    ResultSet result;
    try {
        result = RunStatements(sql, read, params, wantRows);
    } catch (const EConnectionLost&) {
        throw;
    } catch (const rtl::EDatabaseError&) {
        // A read of a file written over under held reads may fail as a damaged file would: that is the
        // restore's doing.
        if (fDb != nullptr) {
            CheckSession();
        }
        throw;
    }
    // Reads held together are not checked before they run: a file replaced or written over meanwhile is
    // found once they have read it, before anything is done with what they read.
    if (fHeldReads) {
        CheckSession();
    }
    return result;
}

ResultSet SqliteEngine::RunStatements(const QString& sql, const sqltext::Script* read,
                                      const std::vector<Param>& params, bool wantRows) {
    Outcome out{{}, wantRows};
    // A text seen lately runs as it ran then, without being read again.
    if (sql.size() <= kKeptTextMax) {
        if (const StatementCache::Recent* recent = fStatements.FindRecent(sql)) {
            Statement::Run run(recent->kept->statement);
            Execute(recent->kept->statement, params, recent->values, out, recent->kept);
            return out.Result();
        }
    }
    // Statement by statement: a batch is translated and handed over in parts of its size, never whole a
    // second time.
    std::optional<sqltext::Script> own;
    const sqltext::Script& script = read != nullptr ? *read : own.emplace(sql);
    const std::vector<sqltext::Statement>& statements = script.Statements();
    const bool keep = sql.size() <= kKeptTextMax &&
                      std::count_if(statements.begin(), statements.end(),
                                    [](const sqltext::Statement& s) { return !s.blank; }) == 1;
    QByteArray pending;
    for (size_t i = 0; i < statements.size(); ++i) {
        const bool last = i + 1 == statements.size();
        if (pending.isEmpty() && RunStatement(sql, script, i, keep, last, params, out)) {
            continue;
        }
        pending += tsql::Adapt(script, i, kNowFunction, fSpid).text.toUtf8();
        if (!last && !sqlite3_complete(pending.constData())) {
            continue;
        }
        RunText(pending.constData(), pending.constData() + pending.size(), params, out);
        pending.clear();
    }
    return out.Result();
}

} // namespace db
