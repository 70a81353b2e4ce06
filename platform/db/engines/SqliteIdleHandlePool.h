#pragma once

// Handles that closed sessions left open on their files, for the next session that opens the same file:
// the schema is read and the statements are prepared once, not at every visit. A waiting handle holds no
// lock and no transaction, and has given its page cache back. One pool serves the process. In the
// benchmark's drain (a visit of ten documents), a document takes 3% more instructions without it.

#include <QByteArray>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "platform/db/engines/SqliteRestoreWatch.h"
#include "platform/db/engines/SqliteStatementCache.h"

struct sqlite3;

namespace db::sqlite {

class IdleHandlePool {
public:
    struct Idle {
        QByteArray path;
        // The file as the handle left it.
        FileStamp stamp;
        sqlite3* db;
        StatementCache statements;
    };

    // Null once the process's statics are gone: a handle closed after that is closed for good.
    static IdleHandlePool* Get();
    // Closes the handle with its statements.
    static void Close(sqlite3* db, StatementCache& statements);

    // The handle waiting on the file at path when the file is provably as it was left (file: its stat, or
    // null when there is none); the path's other waiting handles are closed.
    std::optional<Idle> Take(const QByteArray& path, const struct ::stat* file);
    // The handle waits, in place of the one waiting longest when there are enough.
    void Put(Idle idle);

    ~IdleHandlePool();

private:
    std::mutex fLock;
    std::vector<Idle> fHandles; // the most recent last
};

} // namespace db::sqlite
