#pragma once

// The statements of the embedded engine kept prepared for texts that come again, in two look-ups:
// - by adapted text, on a handle, as long as the handle lives (it waits between sessions with them): a
//   statement is prepared once for all the texts that differ only in their lifted values. Measured with the
//   benchmark's drain: without it a document takes 64% more instructions (CPU per document +27%);
// - by the text as it came, for one session (its adapted texts hold the session's own number): a text that
//   came lately runs on its statement with the values it had, without being read again. Without it a
//   document takes 11% more instructions.
// The most recent of each are kept.

#include <QByteArray>
#include <QString>
#include <list>
#include <vector>

#include "platform/db/engines/SqliteRows.h"
#include "platform/db/engines/SqliteStatement.h"

namespace db::sqlite {

class StatementCache {
public:
    class Kept {
    public:
        Kept(QString text, Statement statement) : text(std::move(text)), statement(std::move(statement)) {}

        const QString text;
        const Statement statement;

        // The columns of its result as it runs now (after its first step): those of its last run again,
        // unless the library prepared the statement anew (a changed schema) in between.
        // Not reading them at each run saves 5% of the instructions of a document in the benchmark's drain.
        const Columns& CurrentColumns();

    private:
        int fReprepared = -1;
        Columns fColumns;
    };
    struct Recent {
        QString text;
        Kept* kept;
        std::vector<QByteArray> values;
    };

    // The statement kept for an adapted text, now the most recent; null when there is none.
    Kept* Find(const QString& text);
    // Keeps statement for an adapted text, in place of the least recent one when there are enough.
    Kept& Keep(const QString& text, Statement statement);
    // The text as it came lately, now the most recent; null when there is none.
    const Recent* FindRecent(const QString& text);
    void Remember(const QString& text, Kept& kept, std::vector<QByteArray> values);
    // The session ends: its texts go, the statements stay.
    void ForgetRecent() { fRecent.clear(); }
    // Finalizes every statement.
    void Clear();

private:
    std::list<Kept> fKept; // the most recent last
    std::vector<Recent> fRecent;
};

} // namespace db::sqlite
