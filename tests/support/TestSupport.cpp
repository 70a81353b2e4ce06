/*
 * Helpers for tests of the program. Files are read and written whole, and SQLite files are
 * created, queried, copied and locked with plain sqlite3 connections of their own, outside the
 * program's connections. The program is copied, and /proc is inspected for open descriptors and
 * sleeping system calls. A callable runs in a forked child as nobody when the process is root.
 * SqliteLock keeps a transaction open on its own connection; ReleaseAfter or ReleaseWhen commits
 * it from a helper thread, and Release joins that thread before closing the connection, so the
 * connection is never closed while the thread may still use it.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <grp.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vtatest {

TempFolder::TempFolder() {
    // The folder and everything in it are removed when the object is destroyed.
    fDir.setAutoRemove(true);
}

ManualClock::ManualClock(QDateTime now) : fNow(std::move(now)) {
    // The destructor installs nullptr whatever clock is installed then, so destroying any
    // ManualClock removes the installed clock.
    rtl::SetClock(this);
}

ManualClock::~ManualClock() {
    rtl::SetClock(nullptr);
}

QString ReadText(const QString& fileName) {
    QFile f(fileName);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

void WriteText(const QString& fileName, const QString& text) {
    WriteBytes(fileName, text.toUtf8());
}

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
    QFile f(fileName);
    // Truncate keeps a shorter new content from leaving the old file's tail behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + fileName.toStdString());
    }
    f.write(bytes);
}

QString SchemaDir() {
    return QStringLiteral(VTA_SCHEMA_DIR);
}

void RunSql(const QString& fileName, const QString& sql) {
    // The program's step that the test ran ends first, as each of its events does: its reads let go.
    QCoreApplication::processEvents();
    RunSqlNow(fileName, sql);
}

void RunSqlNow(const QString& fileName, const QString& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is missing, and it can return a handle even on
    // failure, so the handle is closed before the throw.
    if (sqlite3_open(fileName.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + fileName.toStdString());
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases the buffer err points to; with no error
    // it is empty.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        // The message carries at most the first 200 characters of the SQL.
        throw std::runtime_error(message + " in: " + sql.left(200).toStdString());
    }
}

QString SqlValue(const QString& fileName, const QString& sql) {
    sqlite3* db = nullptr;
    QString result;
    // The file is opened read-only, without create, so a missing file is not created. Each failure
    // (open, prepare, no row, NULL first column) leaves the result empty, which cannot be told
    // apart from an empty text value.
    if (sqlite3_open_v2(fileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
            // The length comes from sqlite3_column_bytes, not from a terminating NUL, so a value
            // with an embedded NUL arrives whole.
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                       sqlite3_column_bytes(st, 0));
        }
        // sqlite3_finalize and sqlite3_close both accept a null pointer, so these calls are
        // harmless on the failure paths.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

void CreateDatabase(const QString& fileName, const QString& schemaFile) {
    const QString sql = ReadText(SchemaDir() + QLatin1Char('/') + schemaFile);
    // An empty result covers both a missing schema file and an empty one.
    if (sql.isEmpty()) {
        throw std::runtime_error("missing schema " + schemaFile.toStdString());
    }
    RunSql(fileName, sql);
}

QString CopyProgram(const QString& folder) {
    const QString exe = QDir(folder).filePath(QStringLiteral("vtaTSOSvr"));
    // QFile::copy does not overwrite an existing file, so the copy fails when the folder already
    // holds a vtaTSOSvr.
    if (!QFile::copy(QStringLiteral(VTA_PROGRAM_EXE), exe)) {
        throw std::runtime_error("cannot copy the program to " + folder.toStdString());
    }
    return exe;
}

void RewriteInPlace(const QString& target, const QString& source) {
    QFile from(source);
    QFile to(target);
    // The conditions are checked in order and short-circuit: the target is truncated only after
    // the source has opened. A short write fails the size comparison, and then an error is thrown.
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        to.write(from.readAll()) != from.size()) {
        throw std::runtime_error("cannot write " + source.toStdString() + " over " + target.toStdString());
    }
}

void CopyRows(const QString& from, const QString& to) {
    // Tables whose names start with "sqlite" are left out, which excludes internal tables such as
    // sqlite_sequence. The names come back joined by spaces and are split again, so "a b" gives
    // the list [a, b]. A file with no tables gives an empty list, and only the ATTACH runs.
    const QStringList tables =
        SqlValue(from,
                 QStringLiteral("SELECT group_concat(name, ' ') FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite%'"))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Single quotes in the path are doubled for the SQL literal, so a path /t/O'K.db becomes
    // '/t/O''K.db'.
    QString sql = QStringLiteral("ATTACH DATABASE '%1' AS source;")
                      .arg(QString(from).replace(u'\'', QStringLiteral("''")));
    for (const QString& table : tables) {
        // INSERT ... SELECT * matches columns by position, so each table must have the same
        // columns in the same order in both files.
        sql += QStringLiteral("INSERT INTO main.[%1] SELECT * FROM source.[%1];").arg(table);
    }
    // sqlite3_exec runs every statement of the string in turn, so the whole copy is a single call
    // on one connection.
    RunSql(to, sql);
}

void MatchSchemaCookie(const QString& fileName, const QString& like) {
    RunSql(fileName,
           QStringLiteral("PRAGMA schema_version = %1").arg(SqlValue(like, "PRAGMA schema_version")));
}

int OpenDescriptors(const QString& fileName) {
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    int open = 0;
    // Each entry of /proc/self/fd is a symbolic link to the file that descriptor has open; a match
    // is counted once per descriptor.
    for (const QString& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
        open += QFileInfo(QStringLiteral("/proc/self/fd/") + fd).symLinkTarget() == wanted ? 1 : 0;
    }
    return open;
}

SqliteLock::SqliteLock(const QString& fileName, const char* kind) {
    // kind is appended as given, so "IMMEDIATE" becomes "BEGIN IMMEDIATE".
    const std::string begin = std::string("BEGIN ") + kind;
    // The lock is taken between the program's own short ones.
    if (sqlite3_open(fileName.toUtf8().constData(), &fDb) != SQLITE_OK || sqlite3_busy_timeout(fDb, 10000) ||
        sqlite3_exec(fDb, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        // fDb is null only when sqlite3_open could not allocate a handle at all.
        const std::string reason = fDb ? sqlite3_errmsg(fDb) : "no memory";
        sqlite3_close(fDb);
        throw std::runtime_error("cannot lock " + fileName.toStdString() + ": " + reason);
    }
}

SqliteLock::~SqliteLock() {
    Release();
}

void SqliteLock::ReleaseAfter(int ms) {
    // Only one of ReleaseAfter and ReleaseWhen may be called per lock: assigning a thread to a
    // joinable std::thread terminates the process. Release, and so the destructor, waits for this
    // thread.
    fReleaser = std::thread([this, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
    });
}

void SqliteLock::ReleaseWhen(std::function<bool()> event, int maxMs) {
    fReleaser = std::thread([this, event = std::move(event), maxMs] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        // fEventCame holds the result of the latest poll, so it ends false when the time runs out
        // first. The event is asked at least once, even with maxMs 0.
        while (!(fEventCame = event()) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // COMMIT ends the transaction and releases the file lock, but the connection stays open
        // until Release closes it.
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
    });
}

QByteArray RunAsNobody(const std::function<QByteArray()>& what) {
    // The pipe carries what the child returns back to the parent; the child's other changes to
    // memory stay in the child.
    int answer[2];
    if (::pipe(answer) != 0) {
        throw std::runtime_error("no pipe for the child");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("no child");
    }
    if (child == 0) {
        ::close(answer[0]);
        // Privileges are dropped only when running as root. Supplementary groups and the gid
        // change before the uid, because after setuid the process can no longer change them. A
        // failure ends the child with 1, which the parent turns into a throw.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(1);
        }
        const QByteArray said = what();
        // _exit skips atexit handlers and static destructors, so the child does not tear down
        // state it shares with the parent's copy.
        [[maybe_unused]] const ssize_t written = ::write(answer[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(answer[1]);
    QByteArray got;
    char buffer[512];
    // read returns 0 only once every write end is closed, which is why the parent closed its own
    // write end first. The loop then ends when the child exits.
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        got.append(buffer, n);
    }
    ::close(answer[0]);
    int status = 0;
    // The call throws when the child was killed by a signal or exited non-zero, for example after
    // failing to become nobody.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the child did not end through what it ran");
    }
    return got;
}

void GiveToNobody(const QString& folder) {
    // The folder itself comes first, then every entry below it, hidden ones included.
    QStringList paths{folder};
    QDirIterator all(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        paths.append(all.next());
    }
    for (const QString& path : paths) {
        // The first failure throws and leaves the paths already handled owned by nobody.
        if (::lchown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0) {
            throw std::runtime_error("cannot give " + path.toStdString() + " to nobody");
        }
    }
}

bool SleepsInATimedWait(qint64 pid) {
    // The first field is the number of the system call the thread is in.
    const QString call = ReadText(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid)).section(u' ', 0, 0);
    return call == QString::number(SYS_nanosleep) || call == QString::number(SYS_clock_nanosleep);
}

void SqliteLock::Release() {
    // The join comes first, so the thread's COMMIT has finished before the connection is closed. A
    // second Release, such as the destructor after an explicit one, finds no thread and a null
    // handle.
    if (fReleaser.joinable()) {
        fReleaser.join();
    }
    sqlite3_close(fDb);
    fDb = nullptr;
}

} // namespace vtatest
