#include "platform/db/engines/SqliteIdleHandlePool.h"

#include <sqlite3.h>

namespace db::sqlite {

namespace {

constexpr size_t kIdleHandles = 8;

// Set when the process's statics go.
bool gPoolGone = false;

} // namespace

IdleHandlePool* IdleHandlePool::Get() {
    static IdleHandlePool pool;
    return gPoolGone ? nullptr : &pool;
}

IdleHandlePool::~IdleHandlePool() {
    gPoolGone = true;
    for (Idle& idle : fHandles) {
        Close(idle.db, idle.statements);
    }
}

void IdleHandlePool::Close(sqlite3* db, StatementCache& statements) {
    statements.Clear();
    sqlite3_close_v2(db);
}

std::optional<IdleHandlePool::Idle> IdleHandlePool::Take(const QByteArray& path, const struct ::stat* file) {
    const std::lock_guard<std::mutex> hold(fLock);
    std::optional<Idle> taken;
    for (auto it = fHandles.begin(); it != fHandles.end();) {
        if (it->path != path) {
            ++it;
            continue;
        }
        // A handle on a file that has since been replaced, rewritten in place (a restore) or changed by
        // anyone is of no further use: its schema and statements may name pages the file no longer has.
        // The header is read only when everything else matches.
        FileStamp now;
        if (!taken && file != nullptr && it->stamp.file.device == file->st_dev &&
            it->stamp.file.inode == file->st_ino && it->stamp.file.size == file->st_size &&
            FileStamp::Read(it->db, path, now) && now == it->stamp) {
            it->stamp = now;
            taken = std::move(*it);
        } else {
            Close(it->db, it->statements);
        }
        it = fHandles.erase(it);
    }
    return taken;
}

void IdleHandlePool::Put(Idle idle) {
    const std::lock_guard<std::mutex> hold(fLock);
    fHandles.push_back(std::move(idle));
    if (fHandles.size() > kIdleHandles) {
        Close(fHandles.front().db, fHandles.front().statements);
        fHandles.erase(fHandles.begin());
    }
}

} // namespace db::sqlite
