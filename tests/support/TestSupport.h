#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/rtl/Clock.h"

struct sqlite3;

namespace vtatest {

// A fresh folder removed with the fixture.
class TempFolder {
public:
    TempFolder();
    QString Path() const { return fDir.path() + QLatin1Char('/'); }
    QString File(const QString& name) const { return Path() + name; }

private:
    QTemporaryDir fDir;
};

// A clock that tests move by hand; installed while it lives.
class ManualClock : public rtl::Clock {
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9)));
    ~ManualClock() override;
    QDateTime Now() const override { return fNow; }
    uint32_t TickCount() const override { return fTick; }
    int64_t MonotonicNs() const override { return fMonotonicNs; }
    void Set(const QDateTime& now) { fNow = now; }
    void Advance(qint64 ms) {
        fNow = fNow.addMSecs(ms);
        fTick += static_cast<uint32_t>(ms);
        fMonotonicNs += ms * 1000000;
    }
    void SetTick(uint32_t tick) { fTick = tick; }

private:
    QDateTime fNow;
    uint32_t fTick = 100000;
    int64_t fMonotonicNs = int64_t(1) << 40;
};

QString ReadText(const QString& fileName);
void WriteText(const QString& fileName, const QString& text);
// The bytes as they are, for files that are not UTF-8.
void WriteBytes(const QString& fileName, const QByteArray& bytes);
// The schema folder of the embedded engine.
QString SchemaDir();
// Runs SQL on an SQLite database file with plain sqlite3, outside the program (the file is created when
// missing), once the event loop has turned as it does between the program's steps; throws with sqlite's
// message.
void RunSql(const QString& fileName, const QString& sql);
// RunSql while the program's step still runs.
void RunSqlNow(const QString& fileName, const QString& sql);
// First column of the first row of a query, as text (empty when there is none).
QString SqlValue(const QString& fileName, const QString& sql);
// Creates an SQLite database file from a schema file of db/sqlite (e.g. "store.sql").
void CreateDatabase(const QString& fileName, const QString& schemaFile);

// The built program "vtaTSOSvr" copied into a folder; returns its path. Throws when the copy fails.
QString CopyProgram(const QString& folder);

// Writes the bytes of source over target, keeping target's inode: a restore such as "cat backup > target".
void RewriteInPlace(const QString& target, const QString& source);
// Copies the rows of every table of one SQLite file into the same tables of another.
void CopyRows(const QString& from, const QString& to);
// Sets the schema cookie of an SQLite file to that of another, as a backup of a file of the same schema
// history has it.
void MatchSchemaCookie(const QString& fileName, const QString& like);
// How many descriptors of this process are open on the file.
int OpenDescriptors(const QString& fileName);

// The user that tests run the program or a read as, to be another user than a file's owner: root reads
// every file and enters every folder, so as root they run as nobody (this id); otherwise as themselves.
constexpr unsigned kNobody = 65534;
// Runs what in a child process, as nobody when this process runs as root, and returns what it gave.
// Throws when the child could not become nobody or ended otherwise than through what.
QByteArray RunAsNobody(const std::function<QByteArray()>& what);
// Gives a folder, and everything in it, to nobody (symbolic links themselves, not what they name).
void GiveToNobody(const QString& folder);

// True while the main thread of a process sleeps for a set time (nanosleep or clock_nanosleep): in the
// program, only the embedded engine's wait for another program's lock does.
bool SleepsInATimedWait(qint64 pid);

// Another program's lock on an SQLite file, held by a connection of its own until Release (or a time set
// by ReleaseAfter, or an event seen by ReleaseWhen, from a thread of its own).
class SqliteLock {
public:
    // kind: "EXCLUSIVE" (no one reads or writes) or "IMMEDIATE" (no one else writes).
    SqliteLock(const QString& fileName, const char* kind);
    ~SqliteLock();
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;
    void ReleaseAfter(int ms);
    // Released as soon as event() is true, and after maxMs anyway; event is asked every few milliseconds.
    void ReleaseWhen(std::function<bool()> event, int maxMs);
    void Release();
    // After the release: whether ReleaseWhen's event came before its time was up.
    bool EventCame() const { return fEventCame; }

private:
    sqlite3* fDb = nullptr;
    std::thread fReleaser;
    std::atomic<bool> fEventCame{false};
};

} // namespace vtatest
