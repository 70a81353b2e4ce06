/*
 * Keeps prepared statements in a list with the most recent at the back, and recent texts in a
 * vector whose entries point into that list. A list node does not move, so a Recent pointer stays
 * valid until its Kept is evicted, and eviction drops those Recent entries first.
 */
#include "platform/db/engines/SqliteStatementCache.h"

#include <algorithm>
#include <sqlite3.h>

namespace db::sqlite {

namespace {

constexpr size_t kKeptStatements = 64;
constexpr size_t kRecentTexts = 128;

} // namespace

StatementCache::Kept* StatementCache::Find(const QString& text) {
    for (auto it = fKept.rbegin(); it != fKept.rend(); ++it) {
        if (it->text == text) {
            // std::prev(it.base()) is the forward iterator of the found element. The splice moves
            // it to the back without moving it in memory.
            fKept.splice(fKept.end(), fKept, std::prev(it.base()));
            return &fKept.back();
        }
    }
    return nullptr;
}

StatementCache::Kept& StatementCache::Keep(const QString& text, Statement statement) {
    if (fKept.size() == kKeptStatements) {
        const Kept* const gone = &fKept.front();
        // Every Recent that points at the evicted statement goes first, so no pointer is left
        // dangling.
        std::erase_if(fRecent, [gone](const Recent& r) { return r.kept == gone; });
        fKept.pop_front();
    }
    return fKept.emplace_back(text, std::move(statement));
}

const StatementCache::Recent* StatementCache::FindRecent(const QString& text) {
    for (auto it = fRecent.rbegin(); it != fRecent.rend(); ++it) {
        if (it->text == text) {
            // Moves the found entry to the end and shifts the entries after it down by one.
            std::rotate(it.base() - 1, it.base(), fRecent.end());
            return &fRecent.back();
        }
    }
    return nullptr;
}

void StatementCache::Remember(const QString& text, Kept& kept, std::vector<QByteArray> values) {
    if (fRecent.size() == kRecentTexts) {
        fRecent.erase(fRecent.begin());
    }
    fRecent.push_back({text, &kept, std::move(values)});
}

const Columns& StatementCache::Kept::CurrentColumns() {
    sqlite3_stmt* const st = statement.Handle();
    const int reprepared = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    // On the first call fReprepared is -1, which never matches, so the columns are read at least
    // once.
    if (reprepared != fReprepared || fColumns.names.size() != sqlite3_column_count(st)) {
        fColumns = Columns::Of(st);
        fReprepared = reprepared;
    }
    return fColumns;
}

void StatementCache::Clear() {
    // The Recent entries go first, as they point into fKept.
    fRecent.clear();
    fKept.clear();
}

} // namespace db::sqlite
