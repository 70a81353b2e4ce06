#pragma once

// One field of a query's current row, with the conversions the system reads it by.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>

namespace db {

class RowSource;

class Field {
public:
    Field(QString name, QVariant value) : fName(std::move(name)), fValue(std::move(value)) {}
    const QString& Name() const { return fName; }
    bool IsNull() const;
    QVariant Value() const;
    // Text: date-times under the process format settings, numbers in decimal; null is empty.
    QString AsString() const;
    // Whole numbers; a fractional value rounds to nearest, ties to even; text converts or raises; null is 0.
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;

private:
    friend class Query;
    template <class Convert> auto Visit(Convert&& convert) const;
    // A cell of rows that an engine holds, converted from them as it is asked for: a text, a number or a
    // null needs no QVariant on the way, and gives what the QVariant would.
    Field(QString name, std::shared_ptr<const RowSource> rows, int row, int column)
        : fName(std::move(name)), fRows(std::move(rows)), fRow(row), fColumn(column) {}

    QString fName;
    QVariant fValue;
    std::shared_ptr<const RowSource> fRows;
    int fRow = 0;
    int fColumn = 0;
};

} // namespace db
