#pragma once

// What a database engine offers the connection: one session, statements with named parameters,
// transactions. Errors are rtl::EDatabaseError with the engine's message; a session that is gone
// raises db::EConnectionLost.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "platform/db/Param.h"

namespace db {

namespace sqltext {
class Script;
}

// Rows as an engine read them, each value made a QVariant only when it is asked for: most columns of a
// wide row are never read.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int Count() const = 0;
    virtual QVariant Value(int row, int column) const = 0;

    // A cell that converts without a QVariant: a text (whose Value is QString::fromUtf8 of it), a whole
    // or a real number, or a null; Other for any other (dates, blobs), which only Value gives. With the
    // embedded engine, reading fields through Value instead takes 3% more instructions per document in the
    // benchmark's drain.
    struct Cell {
        enum Kind : unsigned char { Other, Null, Integer, Real, Text };
        Kind kind = Other;
        qint64 integer = 0;
        double real = 0;
        QByteArrayView text; // valid as long as the rows are
    };
    virtual Cell CellAt(int row, int column) const {
        (void)row;
        (void)column;
        return {};
    }
};

struct ResultSet {
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
    // Set instead of rows by an engine that hands its rows over as it read them.
    std::shared_ptr<const RowSource> source;
    int rowsAffected = -1; // -1 when the engine does not tell
};

class Engine {
public:
    virtual ~Engine() = default;

    // Pooling on: a closed session may leave what it opened waiting for the next session on the same
    // database (set before Open). Off: a closed session keeps nothing.
    virtual void SetPooling(bool on) { (void)on; }
    virtual void Open() = 0;
    // Never raises; an open transaction is rolled back.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Seconds a statement may wait for the server, or for another program's lock; 0 waits without limit.
    virtual void SetCommandTimeout(int seconds) { (void)seconds; }

    // Off: a transaction begins by itself with the first change and lasts until Commit or Rollback.
    virtual void SetAutoCommit(bool on) = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

    // Runs every statement of sql; the first result with columns comes back when wantRows.
    virtual ResultSet Run(const QString& sql, const std::vector<Param>& params, bool wantRows) = 0;
    // Run, for a caller that has read the text already (read holds sql): an engine that reads texts
    // itself may take that reading up. The embedded engine reading each text again takes 4% more
    // instructions per document in the benchmark's drain (a marking's batch is read for its parameters).
    virtual ResultSet RunRead(const QString& sql, const sqltext::Script& read,
                              const std::vector<Param>& params, bool wantRows) {
        (void)read;
        return Run(sql, params, wantRows);
    }
};

} // namespace db
