#pragma once

// A named parameter of a statement text (":name"), as a query reads it from the text.

#include <QString>
#include <QVariant>
#include <cstdint>

namespace db {

class Param {
public:
    QString Name;
    QVariant Value;
    void SetAsString(const QString& v) { Value = v; }
    void SetAsInteger(int32_t v) { Value = v; }
    void SetAsLargeInt(int64_t v) { Value = static_cast<qlonglong>(v); }
};

} // namespace db
