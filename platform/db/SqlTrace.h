#pragma once

// With the environment variable VTA_SQL_TRACE naming a file, every statement text handed to an engine,
// with its parameters, and every transaction call are appended to it, each followed by a line "<<<": two
// builds over the same run can be compared by their texts.

#include <QString>
#include <vector>

#include "platform/db/Param.h"

namespace db::sqltrace {

// A transaction call, as "<Commit>".
void Call(const QString& what);
void Statement(const QString& text, const std::vector<Param>& params);

} // namespace db::sqltrace
