#pragma once

// The T-SQL that the system writes, as the embedded engine takes it, a statement of a script at a time:
// WITH (NOLOCK) dropped, TOP n as LIMIT n, ISNULL as IFNULL, current_timestamp as a call of nowFunction,
// @@SPID as spid, N'...' as '...', a literal holding a NUL as a concatenation with char(0). Each ";" ends
// whatever it rewrites, so statements adapted one by one read as the whole text would.

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/db/engines/SqlText.h"

namespace db::tsql {

// Literals taken out of a statement as the parameters ?1, ?2, ... in their order, so that texts that
// differ only in those values are one statement to the engine. Nothing is taken out of a statement with
// parameter markers of its own, so that a value's number is its place. An unterminated literal stays for
// the parser to refuse.
struct Lifting {
    // Of a SELECT, every literal that is a value: one inside a select list names its column and stays.
    bool selectValues = false;
    // Of a change statement (INSERT, UPDATE, DELETE, REPLACE), every literal of at least this many
    // characters (0: none).
    qsizetype longMin = 0;
};

// values[k] is the parameter ?k+1: the literal as written, quotes and doubled quotes included (see
// LiteralValue), a view into the script's text.
struct Adapted {
    QString text;
    std::vector<QStringView> values;
};

Adapted Adapt(const sqltext::Script& script, size_t statement, QLatin1StringView nowFunction, qint64 spid,
              Lifting lifting = {});

// The text that a literal as written stands for, in UTF-8.
QByteArray LiteralValue(QStringView literal);

} // namespace db::tsql
