#include "platform/db/engines/SqliteRows.h"

#include <cctype>
#include <cstring>
#include <new>
#include <sqlite3.h>

#include "platform/db/StoredDateTime.h"

namespace db::sqlite {

namespace {

DeclaredKind KindOf(const char* declared) {
    if (declared == nullptr) {
        return DeclaredKind::Other;
    }
    // The type name up to its size, blanks around it dropped, compared without regard to case.
    const char* begin = declared;
    while (std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    const char* end = std::strchr(begin, '(');
    if (end == nullptr) {
        end = begin + std::strlen(begin);
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    const auto is = [&](const char* name) {
        return size_t(end - begin) == std::strlen(name) &&
               sqlite3_strnicmp(begin, name, int(end - begin)) == 0;
    };
    if (is("DATETIME") || is("SMALLDATETIME") || is("DATETIME2") || is("DATE")) {
        return DeclaredKind::DateTime;
    }
    return is("TIME") ? DeclaredKind::Time : DeclaredKind::Other;
}

QVariant TextValue(QByteArrayView bytes, DeclaredKind kind) {
    const QString text = QString::fromUtf8(bytes);
    if (kind == DeclaredKind::DateTime) {
        const QDateTime value = ParseStoredDateTime(text);
        if (value.isValid()) {
            return value;
        }
    } else if (kind == DeclaredKind::Time) {
        const QDateTime value = ParseStoredDateTime(QStringLiteral("2000-01-01 ") + text);
        if (value.isValid()) {
            return value.time();
        }
    }
    return text;
}

} // namespace

// The first step prepares the statement again when another connection changed the schema since prepare,
// so this is asked of the statement as it runs.
Columns Columns::Of(sqlite3_stmt* st) {
    const int count = sqlite3_column_count(st);
    Columns columns;
    auto kinds = std::make_shared<std::vector<DeclaredKind>>();
    kinds->reserve(size_t(count));
    columns.names.reserve(count);
    for (int i = 0; i < count; ++i) {
        columns.names << QString::fromUtf8(sqlite3_column_name(st, i));
        kinds->push_back(KindOf(sqlite3_column_decltype(st, i)));
    }
    columns.kinds = std::move(kinds);
    return columns;
}

// Each cell is read through its value: one look-up of the column, not one for each question. The
// connection has no mutex of its own, so the value needs none either.
void Rows::Add(sqlite3_stmt* st) {
    if (fCells.empty()) {
        fCells.reserve(size_t(fColumns)); // most reads give one row or a few
    }
    for (int i = 0; i < fColumns; ++i) {
        sqlite3_value* const value = sqlite3_column_value(st, i);
        Stored cell;
        cell.type = static_cast<unsigned char>(sqlite3_value_type(value));
        switch (cell.type) {
        case SQLITE_INTEGER:
            cell.integer = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            cell.real = sqlite3_value_double(value);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* bytes = cell.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                                         : sqlite3_value_blob(value);
            const int size = sqlite3_value_bytes(value);
            if (bytes == nullptr && size > 0) {
                throw std::bad_alloc(); // the library could not convert the value
            }
            cell.marked = cell.type == SQLITE_TEXT && sqlite3_value_subtype(value) == kDateTimeSubtype;
            cell.bytes = {uint32_t(fData.size()), uint32_t(size)};
            if (size > 0) {
                fData.append(static_cast<const char*>(bytes), size_t(size));
            }
            break;
        }
        default:
            break;
        }
        fCells.push_back(cell);
    }
}

RowSource::Cell Rows::CellAt(int row, int column) const {
    const Stored& cell = fCells[size_t(row) * size_t(fColumns) + size_t(column)];
    switch (cell.type) {
    case SQLITE_NULL:
        return {Cell::Null, 0, 0, {}};
    case SQLITE_INTEGER:
        return {Cell::Integer, cell.integer, 0, {}};
    case SQLITE_FLOAT:
        return {Cell::Real, 0, cell.real, {}};
    case SQLITE_TEXT:
        if (!cell.marked && (*fKinds)[size_t(column)] == DeclaredKind::Other) {
            return {Cell::Text, 0, 0, QByteArrayView(fData.data() + cell.bytes.offset, cell.bytes.size)};
        }
        return {};
    default:
        return {}; // a blob, as Value gives it
    }
}

QVariant Rows::Value(int row, int column) const {
    const Stored& cell = fCells[size_t(row) * size_t(fColumns) + size_t(column)];
    switch (cell.type) {
    case SQLITE_INTEGER:
        return static_cast<qlonglong>(cell.integer);
    case SQLITE_FLOAT:
        return cell.real;
    case SQLITE_BLOB:
        return QByteArray(fData.data() + cell.bytes.offset, cell.bytes.size);
    case SQLITE_TEXT:
        return TextValue(QByteArrayView(fData.data() + cell.bytes.offset, cell.bytes.size),
                         cell.marked ? DeclaredKind::DateTime : (*fKinds)[size_t(column)]);
    default:
        return {};
    }
}

} // namespace db::sqlite
