#pragma once

// The database file of a session, watched for what the library cannot notice itself: a restore, which puts
// another file in its place or copies a backup over it. Such a file is not the one whose schema and pages
// the session holds.

#include <QByteArray>
#include <array>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

#include "platform/os/FileNotice.h"
#include "platform/os/FileState.h"

struct sqlite3;

namespace db::sqlite {

// One state of a database file: its stat, and the start of its header read through the handle's own
// descriptor (a descriptor of ours, once closed, would drop every POSIX lock that the library holds on the
// file).
struct FileStamp {
    os::FileState file;
    // Up to the text encoding: the change counter, which every commit in rollback mode moves on, and what
    // no commit changes.
    std::array<unsigned char, 60> header{};

    // False when the file cannot be stat'ed or its header read.
    static bool Read(sqlite3* db, const QByteArray& path, FileStamp& stamp);
    // The header alone, into stamp.
    static bool ReadHeader(sqlite3* db, FileStamp& stamp);
    bool operator==(const FileStamp& other) const { return file == other.file && header == other.header; }
    // In WAL mode a checkpoint writes the file while readers keep their snapshot.
    bool Wal() const { return header[18] == 2 && header[19] == 2; }
    // The same file with the same format (page size, versions, reserve, encoding), which no write of the
    // library changes while a read lock is held.
    bool SameFormat(const FileStamp& other) const;
};

class RestoreWatch {
public:
    explicit RestoreWatch(QByteArray path) : fPath(std::move(path)) {}

    // At open: the file's identity, and the file as it is before anything of it was read (stamp: as a
    // handle that is taken up left it, or null to read it now).
    void Opened(sqlite3* db, const struct ::stat& info, const FileStamp* stamp = nullptr);
    // Nothing is known any more: the handle is closed or left waiting.
    void Forget();
    bool SameFile(const RestoreWatch& other) const {
        return fDevice == other.fDevice && fInode == other.fInode;
    }

    // The session committed a change: once its transaction has ended (Restamp), the file as it then is
    // becomes the one known.
    void Committed() { fStampOwed = true; }
    void Restamp(sqlite3* db);
    // Whether the file is still the one known (then now holds it): a handle is left waiting only on such a
    // file, as its schema and statements were read from it.
    bool StillKnown(sqlite3* db, FileStamp& now) const;

    // Reads held in one read transaction, from when its lock is taken to its end.
    void BeginHeldReads(sqlite3* db);
    void EndHeldReads(sqlite3* db);
    // Whether the path names another file than the one opened, or none; else WrittenOver. A held read is
    // looked after at every statement: the file is looked at only when the kernel tells of a change to it
    // or its names since the last look, and else is as that look found it. Measured with the benchmark's
    // drain, side by side: looking at the file at every statement costs 10% more CPU per document (1.51
    // against 1.37 ms, medians of ten).
    enum class Look { Same, Replaced, WrittenOver };
    Look LookAt(sqlite3* db);

private:
    // Whether the file at the path differs from the one noted while the reads were held, now or before in
    // this session: a file written over by something other than the library.
    bool WrittenOver(sqlite3* db);
    bool DiffersFromHeld(const FileStamp& now) const;
    Look LookAtFile(sqlite3* db);

    QByteArray fPath;
    dev_t fDevice = 0;
    ino_t fInode = 0;
    // The file as the session last knew it: taken at open, and after each of the session's own commits.
    FileStamp fKnown;
    bool fKnownValid = false;
    bool fStampOwed = false;
    // The file when the held reads took their lock.
    FileStamp fHeld;
    bool fHeldValid = false;
    bool fWrittenOver = false;
    // From open to Forget (none where the file cannot be watched), the changes it had told at the last
    // look, and that look's finding.
    os::FileNotice* fNotice = nullptr;
    quint64 fSeen = 0;
    std::optional<Look> fLast;
};

} // namespace db::sqlite
