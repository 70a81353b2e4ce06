#pragma once

// The embedded engine: one SQLite database file that must exist, spoken to in the T-SQL the system
// writes (see AdaptTSql).

#include <chrono>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/db/engines/Engine.h"
#include "platform/os/FileState.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(QString fileName);
    ~SqliteEngine() override;

    const QString& FileName() const { return fFileName; }
    // What @@SPID gives on this session.
    qint64 Spid() const { return fSpid; }

    void SetPooling(bool on) override { fPooling = on; }
    void Open() override;
    void Close() override;
    bool IsOpen() const override { return fDb != nullptr; }
    void SetCommandTimeout(int seconds) override { fCommandTimeout = seconds; }
    void VerifySession() override { CheckSession(); }
    void SetAutoCommit(bool on) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    ResultSet Run(const QString& sql, const std::vector<Param>& params, bool wantRows) override;
    ResultSet RunRead(const QString& sql, const sqltext::Script& read, const std::vector<Param>& params,
                      bool wantRows) override;
    void HoldReads(bool on) override;

private:
    // What tells one state of a file from another: a waiting handle is taken up only when all of it is as
    // it was left.
    struct FileStamp {
        os::FileState file;
        uint32_t changeCounter = 0;
    };
    // The file's stat, and the change counter of its header read through the handle's own descriptor:
    // a descriptor of ours, once closed, would drop every POSIX lock that SQLite holds on the file.
    static bool ReadStamp(sqlite3* db, const QByteArray& path, FileStamp& stamp);
    static bool SameStamp(const FileStamp& a, const FileStamp& b);
    static int OnBusy(void* engine, int count);
    static int OnCommit(void* engine);
    // After the session's own committed change, the file as it now is becomes the one the session knows.
    void Restamp();
    void BeginHeldReads();
    // Whether the file changed since the held reads took their lock (or before, in this session).
    bool WrittenOverUnderHeldReads();
    struct Kept;
    struct Columns;
    struct Outcome;
    struct Idle;
    struct IdlePool;
    // Null once the process's statics are gone.
    static IdlePool* Pool();
    static void CloseHandle(sqlite3* db, const std::vector<Kept>& kept);
    // Takes up the waiting handle on the file at path when the file is provably as it was left (file: its
    // stat, or null when there is none); closes the path's other waiting handles.
    bool TakeIdle(const QByteArray& path, const struct ::stat* file);
    // Closes the handle, or leaves it waiting when it is fit for another session.
    void Release(bool reusable);
    const Kept* KeptStatement(const QString& sql);
    const Kept& Keep(const QString& sql, sqlite3_stmt* st);
    void Remember(const QString& sql, const Kept& kept, const QList<QByteArray>& values);
    // columns: what a kept statement's result looked like at its last run.
    void Execute(sqlite3_stmt* st, const std::vector<Param>& params, const QList<QByteArray>& lifted,
                 Outcome& out, Columns* columns = nullptr);
    // With keepAs, the statement kept (when the text held one).
    const Kept* RunText(const QByteArray& text, const std::vector<Param>& params,
                        const QList<QByteArray>& lifted, Outcome& out, const QString* keepAs);
    // Raises EConnectionLost when the file was replaced or removed since Open, closing first when asked.
    void CheckSession(bool closeWhenLost = true);
    void EndHeldReads();
    void EndOthersHeldReads();
    bool InTransaction() const;
    ResultSet RunScript(const QString& sql, const sqltext::Script* read, const std::vector<Param>& params,
                        bool wantRows);
    void Exec(const char* sql);
    [[noreturn]] void Fail() const;

    QString fFileName;
    QByteArray fPath;
    bool fPooling = false;
    int fCommandTimeout = 600;
    // When the lock that a statement waits for was first refused.
    std::chrono::steady_clock::time_point fLockWaitSince;
    sqlite3* fDb = nullptr;
    dev_t fDevice = 0;
    ino_t fInode = 0;
    // The file as the session last knew it: taken at open, before anything of it was read, and after each
    // of the session's own commits. A handle is left waiting only on a file that is still so.
    FileStamp fKnown;
    bool fKnownValid = false;
    bool fStampOwed = false;
    bool fAutoCommit = true;
    // Reads share one read transaction while fHoldReads; fHeldReads when it is open. The file's identity
    // was checked when it began.
    bool fHoldReads = false;
    bool fHeldReads = false;
    // The file when the held reads took their lock: while it is held nobody else can commit, so a file
    // that differs from it later was written by something other than SQLite (a copy over it).
    FileStamp fHeldStamp;
    bool fHeldStampValid = false;
    // Set once the file was found written over under held reads: the session is lost.
    bool fWrittenOver = false;
    qint64 fSpid = 0;
    // Statements kept prepared for texts that come again, the most recent last.
    std::vector<Kept> fKept;
    // Texts of one statement that ran lately, the most recent last; a session's own.
    struct Recent;
    std::vector<Recent> fRecent;
};

} // namespace db
