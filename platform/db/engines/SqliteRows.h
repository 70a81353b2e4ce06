#pragma once

// The rows of a result of the embedded engine as the library gave them: numbers as they are, texts and
// blobs as their bytes, each made a value only when it is asked for. A text reads as a date-time in a
// column declared as one, or when the now function made it.

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/engines/Engine.h"

struct sqlite3_stmt;

namespace db::sqlite {

// The subtype that marks a text made by the now function.
constexpr unsigned kDateTimeSubtype = 'D';

enum class DeclaredKind : unsigned char { Other, DateTime, Time };

// A result's columns as the library described them.
struct Columns {
    QStringList names;
    std::shared_ptr<const std::vector<DeclaredKind>> kinds;

    static Columns Of(sqlite3_stmt* st);
};

class Rows : public RowSource {
public:
    explicit Rows(int columns, std::shared_ptr<const std::vector<DeclaredKind>> kinds)
        : fColumns(columns), fKinds(std::move(kinds)) {}

    // The statement's current row.
    void Add(sqlite3_stmt* st);

    int Count() const override { return fColumns == 0 ? 0 : int(fCells.size() / size_t(fColumns)); }
    Cell CellAt(int row, int column) const override;
    QVariant Value(int row, int column) const override;

private:
    struct Stored {
        union {
            qint64 integer;
            double real;
            struct {
                uint32_t offset;
                uint32_t size;
            } bytes;
        };
        unsigned char type = 0;
        bool marked = false;
    };
    int fColumns;
    std::shared_ptr<const std::vector<DeclaredKind>> fKinds;
    std::vector<Stored> fCells;
    std::string fData; // a plain buffer: appending to it is most of the work of a row
};

} // namespace db::sqlite
