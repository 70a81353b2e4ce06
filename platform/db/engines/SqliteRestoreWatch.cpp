#include "platform/db/engines/SqliteRestoreWatch.h"

#include <algorithm>
#include <sqlite3.h>

namespace db::sqlite {

bool FileStamp::Read(sqlite3* db, const QByteArray& path, FileStamp& stamp) {
    return os::FileState::Read(path.constData(), stamp.file) && ReadHeader(db, stamp);
}

bool FileStamp::ReadHeader(sqlite3* db, FileStamp& stamp) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr) {
        return false;
    }
    return file->pMethods->xRead(file, stamp.header.data(), int(stamp.header.size()), 0) == SQLITE_OK;
}

bool FileStamp::SameFormat(const FileStamp& other) const {
    // The magic text, the page size, the versions, the reserve and payload fractions; and the encoding.
    return file.device == other.file.device && file.inode == other.file.inode &&
           std::equal(header.begin(), header.begin() + 24, other.header.begin()) &&
           std::equal(header.begin() + 56, header.end(), other.header.begin() + 56);
}

void RestoreWatch::Opened(sqlite3* db, const struct ::stat& info, const FileStamp* stamp) {
    fNotice = os::FileNotice::For(fPath);
    fSeen = fNotice != nullptr ? fNotice->Seen() : 0;
    fLast.reset();
    fDevice = info.st_dev;
    fInode = info.st_ino;
    if (stamp != nullptr) {
        fKnown = *stamp;
        fKnownValid = true;
    } else {
        fKnownValid = FileStamp::Read(db, fPath, fKnown);
    }
}

void RestoreWatch::Forget() {
    fKnownValid = fStampOwed = fHeldValid = fWrittenOver = false;
    fNotice = nullptr;
    fLast.reset();
}

void RestoreWatch::Restamp(sqlite3* db) {
    if (fStampOwed && sqlite3_get_autocommit(db) != 0) {
        fStampOwed = false;
        fKnownValid = FileStamp::Read(db, fPath, fKnown);
    }
}

bool RestoreWatch::StillKnown(sqlite3* db, FileStamp& now) const {
    return fKnownValid && !fStampOwed && FileStamp::Read(db, fPath, now) && now == fKnown;
}

void RestoreWatch::BeginHeldReads(sqlite3* db) {
    fHeldValid = FileStamp::Read(db, fPath, fHeld);
}

void RestoreWatch::EndHeldReads(sqlite3* db) {
    // What was read under the lock is of the file as noted, or of one written over: that stays known. A
    // look at a replaced file stops at its name; what is at the path now is compared all the same, so
    // that a name leading back to the file still finds it written over.
    if (LookAt(db) == Look::Replaced) {
        WrittenOver(db);
    }
    fHeldValid = false;
}

// While the read lock is held, no connection commits to a file in rollback mode: a file that differs from
// the one noted was copied over. In WAL mode a checkpoint writes the file meanwhile, only pages that the
// held snapshot reads as they are; there another file or another format is a restore.
bool RestoreWatch::WrittenOver(sqlite3* db) {
    if (!fWrittenOver && fHeldValid && db != nullptr) {
        FileStamp now;
        fWrittenOver = !FileStamp::Read(db, fPath, now) || DiffersFromHeld(now);
    }
    return fWrittenOver;
}

bool RestoreWatch::DiffersFromHeld(const FileStamp& now) const {
    return fHeld.Wal() ? !now.SameFormat(fHeld) : !(now == fHeld);
}

RestoreWatch::Look RestoreWatch::LookAt(sqlite3* db) {
    // The notice is asked first: a change after it is told at the next look.
    const bool quiet = fNotice != nullptr && fNotice->Quiet(fSeen);
    if (!quiet || !fLast) {
        fLast = LookAtFile(db);
    }
    return *fLast;
}

RestoreWatch::Look RestoreWatch::LookAtFile(sqlite3* db) {
    FileStamp now;
    if (!os::FileState::Read(fPath.constData(), now.file) || now.file.device != fDevice ||
        now.file.inode != fInode) {
        return Look::Replaced;
    }
    if (!fWrittenOver && fHeldValid && db != nullptr) {
        fWrittenOver = !FileStamp::ReadHeader(db, now) || DiffersFromHeld(now);
    }
    return fWrittenOver ? Look::WrittenOver : Look::Same;
}

} // namespace db::sqlite
