#pragma once

// The embedded engine: one SQLite database file that must exist, spoken to in the T-SQL the system
// writes (see TSqlAdapter).

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/engines/Engine.h"
#include "platform/db/engines/SqliteRestoreWatch.h"
#include "platform/db/engines/SqliteStatementCache.h"

struct sqlite3;

namespace db {

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(QString fileName);
    ~SqliteEngine() override;

    void SetPooling(bool on) override { fPooling = on; }
    void Open() override;
    void Close() override;
    bool IsOpen() const override { return fDb != nullptr; }
    void SetCommandTimeout(int seconds) override { fCommandTimeout = seconds; }
    void SetAutoCommit(bool on) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    ResultSet Run(const QString& sql, const std::vector<Param>& params, bool wantRows) override;
    ResultSet RunRead(const QString& sql, const sqltext::Script& read, const std::vector<Param>& params,
                      bool wantRows) override;

private:
    struct Outcome;
    static int OnBusy(void* engine, int count);
    static int OnCommit(void* engine);
    // Takes up the handle waiting on the file at path when the file is provably as it was left.
    bool TakeIdle(const QByteArray& path, const struct ::stat* file);
    // Closes the handle, or leaves it waiting when it is fit for another session.
    void Release(bool reusable);
    // Raises EDatabaseReplaced when the file was replaced, removed or written over since Open, closing
    // first when asked.
    void CheckSession(bool closeWhenLost = true);
    // Ends the held reads of every session for an operator's wait (see os::OperatorWait).
    static std::shared_ptr<void> LetGoOfHeldReads();
    void BeginHeldReads();
    void EndHeldReads();
    // Lets go of the held reads at the next turn of the event loop.
    void LetGoAtTheTurn();
    void EndOthersHeldReads();
    bool InTransaction() const;
    // Runs the statements of sql, with the file's checks around them.
    ResultSet RunScript(const QString& sql, const sqltext::Script* read, const std::vector<Param>& params,
                        bool wantRows);
    ResultSet RunStatements(const QString& sql, const sqltext::Script* read, const std::vector<Param>& params,
                            bool wantRows);
    // Statement i of script, with its values lifted out where that gains; kept prepared with keep. False,
    // having run nothing, when it is not complete by itself (and not the last one).
    bool RunStatement(const QString& sql, const sqltext::Script& script, size_t i, bool keep, bool last,
                      const std::vector<Param>& params, Outcome& out);
    // Prepares and runs the statements of an adapted text one after the other, so that each sees what the
    // ones before it did.
    void RunText(const char* text, const char* end, const std::vector<Param>& params, Outcome& out);
    // Runs one prepared statement to its end, in whatever transaction the session is in; values are those
    // lifted out of it, by position. kept: a kept statement, whose result's columns it remembers.
    void Execute(const sqlite::Statement& st, const std::vector<Param>& params,
                 const std::vector<QByteArray>& values, Outcome& out, sqlite::StatementCache::Kept* kept);
    void Exec(const char* sql);
    [[noreturn]] void Fail() const;

    QString fFileName;
    QByteArray fPath;
    bool fPooling = false;
    int fCommandTimeout = 600;
    // When the lock that a statement waits for was first refused (rtl::GetTickCount).
    uint32_t fLockWaitSince = 0;
    sqlite3* fDb = nullptr;
    sqlite::RestoreWatch fWatch;
    bool fAutoCommit = true;
    // Reads outside a transaction share one read transaction, fHeldReads while it is open, until the next
    // change, transaction call, Close, operator's wait or turn of the event loop: one program's step reads
    // as of one moment, and its reads take the file's lock once. The file is checked after each of them.
    // Measured with the benchmark's drain (1,000 documents, medians of 3), a document takes 7% more CPU when
    // each read is a transaction of its own.
    bool fHeldReads = false;
    // Statements of this session in progress: the held reads are not let go under one (a lock wait may
    // turn the event loop).
    int fRunning = 0;
    // The context of the let-go posted to the event loop; with it goes any let-go still waiting.
    std::unique_ptr<QObject> fTurn;
    bool fLetGoPosted = false;
    qint64 fSpid = 0;
    sqlite::StatementCache fStatements;
};

} // namespace db
