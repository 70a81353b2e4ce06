/*
 * Implements the engine interface over ODBC's wide-character calls. Open allocates an environment
 * and a connection handle and connects with a prepared connect string. Run turns named parameters
 * into positional markers, binds each value into a Bound buffer that lasts for the statement,
 * executes the batch and walks every result. Errors are collected from the driver's diagnostic
 * records and raised as rtl::EDatabaseError, or as EConnectionLost for a connection-class state.
 * fExplicit marks a transaction that StartTransaction opened by switching autocommit off, and
 * fLost keeps Close from rolling back on a session that is gone.
 */
#include "platform/db/engines/OdbcEngine.h"

#include <QDateTime>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/db/ConnectionLost.h"
#include "platform/db/ServerAddress.h"
#include "platform/db/engines/SqlText.h"
#include "platform/rtl/StrUtils.h"

namespace db {

namespace {

// SQL Server's own types that ODBC does not name.
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;
// SQL Server takes at most this many characters as nvarchar; longer text goes as ntext.
constexpr qsizetype kMaxShortText = 4000;

// Wide and FromWide pass QString's UTF-16 buffer to the driver and back without conversion, which
// needs this size match.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide character must be UTF-16");

// The pointer is valid only while s is alive and unchanged, so each caller keeps the QString for
// the length of the ODBC call.
const SQLWCHAR* Wide(const QString& s) {
    return reinterpret_cast<const SQLWCHAR*>(s.utf16());
}
QString FromWide(const SQLWCHAR* s, qsizetype length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s), length);
}

// "[FreeTDS][SQL Server]Invalid object name 'x'." -> "Invalid object name 'x'."
QString StripVendor(QString message) {
    // Every leading bracketed tag is dropped; a '[' without a ']' ends the loop and keeps the rest
    // of the message.
    while (message.startsWith(QLatin1Char('['))) {
        const qsizetype close = message.indexOf(QLatin1Char(']'));
        if (close < 0) {
            break;
        }
        message.remove(0, close + 1);
    }
    return message.trimmed();
}

struct Diagnostic {
    QString state;
    QString message;
};

std::vector<Diagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> out;
    // At most 50 records are read, and the loop stops at the first record the driver cannot give,
    // which is SQL_NO_DATA once they run out.
    for (SQLSMALLINT record = 1; record <= 50; ++record) {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[2048] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message, 2048, &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        // length is the message's full length in characters, so capping it at 2047 keeps the read
        // inside the buffer and cuts off the tail of a longer message; the SQLSTATE is always 5
        // characters.
        out.push_back(
            {FromWide(state, 5), StripVendor(FromWide(message, std::min<qsizetype>(length, 2047)))});
    }
    return out;
}

bool IsError(const Diagnostic& d) {
    // An SQLSTATE of class 01 is a warning; every other state counts as an error.
    return !d.state.startsWith(QLatin1String("01"));
}

struct StatementHandle {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ~StatementHandle() {
        if (h != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
};

// Buffers of one bound parameter; they live until the statement has run.
struct Bound {
    QString text;
    int32_t int32 = 0;
    int64_t int64 = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLLEN indicator = 0;
};

} // namespace

OdbcEngine::OdbcEngine(QString connectString, bool sqlServerSession, int loginTimeoutSeconds)
    : fConnectString(std::move(connectString)), fSqlServer(sqlServerSession),
      fLoginTimeout(loginTimeoutSeconds) {}

OdbcEngine::~OdbcEngine() {
    Close();
}

QString OdbcEngine::Braced(const QString& value) {
    // A value holding "}" with ";" somewhere after it is refused; otherwise each "}" is doubled
    // and the whole value is braced, so a}b becomes {a}}b}.
    const qsizetype brace = value.indexOf(QLatin1Char('}'));
    if (brace >= 0 && value.indexOf(QLatin1Char(';'), brace) >= 0) {
        throw rtl::EDatabaseError(QStringLiteral("A connection value holds \"}\" followed by \";\""));
    }
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString OdbcEngine::SqlServerConnectString(const QString& driver, const ConnectionSettings& settings,
                                           int port) {
    const ServerAddress address = ServerAddress::Parse(settings.server);
    QString portText = address.port;
    // A port is written only when the text gives one or names no instance: "db1" with port 1433
    // gives PORT={1433}, while "db1\sales" gives no PORT key.
    if (portText.isEmpty() && address.instance.isEmpty()) {
        portText = QString::number(port); // a named instance finds its own port
    }
    QString out = QStringLiteral("DRIVER=") + Braced(driver) + QStringLiteral(";SERVER=") +
                  Braced(address.HostAndInstance());
    if (!portText.isEmpty()) {
        out += QStringLiteral(";PORT=") + Braced(portText);
    }
    out += QStringLiteral(";DATABASE=") + Braced(settings.database) + QStringLiteral(";UID=") +
           Braced(settings.user) + QStringLiteral(";PWD=") + Braced(settings.password) + QLatin1Char(';');
    // FreeTDS would follow a timed-out login with a try of the Sybase protocol, whose logout never ends.
    // Every SQL Server takes 7.4 (an older one answers with its own 7.x); other drivers ignore the key.
    out += QStringLiteral("TDS_Version=7.4;");
    return out;
}

void OdbcEngine::Raise(short handleType, void* handle, const QString& fallback) {
    // Only error records make up the message, unless there are none, in which case all records do.
    // Duplicate and empty messages are dropped, and fallback covers an empty list.
    const std::vector<Diagnostic> diagnostics = Diagnostics(handleType, handle);
    QStringList errors;
    bool lost = false;
    for (const Diagnostic& d : diagnostics) {
        if (IsError(d)) {
            errors << d.message;
            // SQLSTATE class 08 is a connection exception; on an open connection it sets fLost, so
            // a later Close skips the rollback, and raises EConnectionLost.
            lost = lost || d.state.startsWith(QLatin1String("08"));
        }
    }
    if (errors.isEmpty()) {
        for (const Diagnostic& d : diagnostics) {
            errors << d.message;
        }
    }
    errors.removeDuplicates();
    errors.removeAll(QString());
    const QString message = errors.isEmpty() ? fallback : errors.join(QLatin1Char('\n'));
    if (lost && fDbc != nullptr) {
        fLost = true;
        throw EConnectionLost(message);
    }
    throw rtl::EDatabaseError(message);
}

// An error return, or an error diagnostic behind a success with information, fails the call: some
// drivers report an error of a later statement of a batch only so.
void OdbcEngine::Check(short rc, short handleType, void* handle, const QString& what) {
    // SQL_NO_DATA counts as success here; a statement that touches no rows, for one, returns it.
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) {
        return;
    }
    if (rc == SQL_SUCCESS_WITH_INFO) {
        const std::vector<Diagnostic> diagnostics = Diagnostics(handleType, handle);
        if (std::none_of(diagnostics.begin(), diagnostics.end(), IsError)) {
            return;
        }
    }
    Raise(handleType, handle, what + QStringLiteral(" failed"));
}

void OdbcEngine::Open() {
    // Closing first releases the handles of any earlier session before new ones are allocated.
    Close();
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        throw rtl::EDatabaseError(QStringLiteral("Cannot start the ODBC environment"));
    }
    // The ODBC version must be set on the environment before a connection handle can be allocated
    // from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw rtl::EDatabaseError(QStringLiteral("Cannot start an ODBC connection"));
    }
    if (fLoginTimeout > 0) {
        // A time-out is set only when positive; otherwise the driver's default applies.
        SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t{fLoginTimeout}),
                           0);
    }
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(Wide(fConnectString)), SQL_NTS,
                                           completed, 1024, &completedLength, SQL_DRIVER_NOPROMPT);
    // The diagnostics belong to dbc, so they are read before both handles are freed; nothing is
    // kept, and this failure is always an rtl::EDatabaseError with every record joined.
    if (!SQL_SUCCEEDED(rc)) {
        QStringList errors;
        for (const Diagnostic& d : Diagnostics(SQL_HANDLE_DBC, dbc)) {
            errors << d.message;
        }
        errors.removeDuplicates();
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw rtl::EDatabaseError(errors.isEmpty() ? QStringLiteral("Cannot connect") : errors.join(u'\n'));
    }
    fEnv = env;
    fDbc = dbc;
    fLost = false;
    fExplicit = false;
    // Session setup runs on the fresh connection, and any failure closes it again, so Open either
    // fully succeeds or leaves no session.
    try {
        ApplyAutoCommit(fAutoCommit);
        if (fSqlServer) {
            // A failing statement ends its batch and transaction instead of letting the rest run.
            Run(QStringLiteral("SET XACT_ABORT ON"), {}, false);
        }
    } catch (...) {
        Close();
        throw;
    }
}

void OdbcEngine::Close() {
    if (fDbc != nullptr) {
        // On a lost session no rollback is tried; it is only disconnected and freed.
        if (!fLost) {
            SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_ROLLBACK);
        }
        SQLDisconnect(fDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        fDbc = nullptr;
    }
    if (fEnv != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
        fEnv = nullptr;
    }
    fExplicit = false;
}

void OdbcEngine::ApplyAutoCommit(bool on) {
    const SQLRETURN rc =
        SQLSetConnectAttrW(fDbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    Check(rc, SQL_HANDLE_DBC, fDbc, QStringLiteral("Setting autocommit"));
}

void OdbcEngine::SetAutoCommit(bool on) {
    fAutoCommit = on;
    // During a transaction that StartTransaction opened, the new setting is only stored, not
    // applied.
    if (IsOpen() && !fExplicit) {
        ApplyAutoCommit(on);
    }
}

void OdbcEngine::StartTransaction() {
    if (!IsOpen()) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected"));
    }
    // With autocommit off, a transaction already begins by itself, so only the autocommit case
    // switches it off and sets fExplicit; a second call does nothing.
    if (fAutoCommit && !fExplicit) {
        ApplyAutoCommit(false);
        fExplicit = true;
    }
}

void OdbcEngine::EndTransaction(bool commit) {
    if (!IsOpen()) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected"));
    }
    // The commit or rollback is sent before autocommit is restored; if Check raises, fExplicit
    // stays set and autocommit stays off.
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, fDbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    Check(rc, SQL_HANDLE_DBC, fDbc, commit ? QStringLiteral("Commit") : QStringLiteral("Rollback"));
    if (fExplicit) {
        fExplicit = false;
        ApplyAutoCommit(true);
    }
}

void OdbcEngine::Commit() {
    EndTransaction(true);
}

void OdbcEngine::Rollback() {
    EndTransaction(false);
}

namespace {

// Reads a character or binary column in 8192-byte chunks by calling SQLGetData repeatedly,
// appending each piece until the driver reports SQL_SUCCESS, returns a short piece or has no data
// left.
QVariant TextValue(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT cType,
                   const std::function<void(SQLRETURN)>& check) {
    const bool wide = cType == SQL_C_WCHAR;
    const qsizetype unit = wide ? qsizetype(sizeof(SQLWCHAR)) : 1;
    // Room for the terminator that the driver adds to character data.
    const qsizetype terminator = cType == SQL_C_BINARY ? 0 : unit;
    QByteArray chunk(8192, Qt::Uninitialized);
    QByteArray all;
    bool any = false;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st, column, cType, chunk.data(), chunk.size(), &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc);
        if (indicator == SQL_NULL_DATA) {
            return {};
        }
        any = true;
        const qsizetype room = chunk.size() - terminator;
        // Each call fills the buffer less room for the terminator, so a full wide chunk adds 8190
        // bytes, and SQL_NO_TOTAL is taken as full. Subtracting got % unit drops any half
        // character.
        const qsizetype got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : qsizetype(indicator);
        all.append(chunk.constData(), got - got % unit);
        if (rc == SQL_SUCCESS || got < room) {
            break;
        }
    }
    // SQL_NO_DATA on the very first call leaves any false, and the value reads as null.
    if (!any) {
        return {};
    }
    if (cType == SQL_C_BINARY) {
        return all;
    }
    // The bytes are UTF-16, so the length in characters is the byte count divided by the unit
    // size.
    return FromWide(reinterpret_cast<const SQLWCHAR*>(all.constData()), all.size() / unit);
}

template <typename T>
bool Fixed(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT cType, T& value,
           const std::function<void(SQLRETURN)>& check) {
    SQLLEN indicator = 0;
    // A fixed-size value needs only one call, and only the indicator tells a null from a value.
    check(SQLGetData(st, column, cType, &value, sizeof(T), &indicator));
    return indicator != SQL_NULL_DATA;
}

QVariant ColumnValue(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT type, SQLSMALLINT digits,
                     const std::function<void(SQLRETURN)>& check) {
    switch (type) {
    case SQL_BIT: {
        unsigned char v = 0;
        return Fixed(st, column, SQL_C_BIT, v, check) ? QVariant(v != 0) : QVariant();
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: {
        // Read wide: some drivers (SQLite's) call a 64-bit column INTEGER.
        SQLBIGINT v = 0;
        if (!Fixed(st, column, SQL_C_SBIGINT, v, check)) {
            return {};
        }
        // Values within the int32 range come back as int and others as qlonglong: 5 gives int,
        // while 3000000000 gives qlonglong.
        return v >= INT32_MIN && v <= INT32_MAX ? QVariant(int(v)) : QVariant(qlonglong(v));
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        return Fixed(st, column, SQL_C_SBIGINT, v, check) ? QVariant(qlonglong(v)) : QVariant();
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        SQLDOUBLE v = 0;
        return Fixed(st, column, SQL_C_DOUBLE, v, check) ? QVariant(double(v)) : QVariant();
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        // Decimals are read as text. A scale of 0 that parses as a whole number gives qlonglong;
        // otherwise a double is returned, or the text itself when it parses as neither.
        const QVariant text = TextValue(st, column, SQL_C_WCHAR, check);
        if (text.isNull()) {
            return {};
        }
        bool ok = false;
        if (digits == 0) {
            const qlonglong whole = text.toString().trimmed().toLongLong(&ok);
            if (ok) {
                return whole;
            }
        }
        const double real = text.toString().trimmed().toDouble(&ok);
        return ok ? QVariant(real) : text;
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
    case kSsTimestampOffset: {
        SQL_TIMESTAMP_STRUCT v{};
        if (!Fixed(st, column, SQL_C_TYPE_TIMESTAMP, v, check)) {
            return {};
        }
        // fraction is in nanoseconds, so dividing by 1000000 keeps milliseconds: 123456789 gives
        // 123 ms.
        return QDateTime(QDate(v.year, v.month, v.day),
                         QTime(v.hour, v.minute, v.second, static_cast<int>(v.fraction / 1000000)));
    }
    case SQL_TYPE_DATE:
    case SQL_DATE: {
        SQL_DATE_STRUCT v{};
        if (!Fixed(st, column, SQL_C_TYPE_DATE, v, check)) {
            return {};
        }
        // A date column becomes a date-time at midnight.
        return QDateTime(QDate(v.year, v.month, v.day), QTime(0, 0));
    }
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSsTime2: {
        SQL_TIME_STRUCT v{};
        return Fixed(st, column, SQL_C_TYPE_TIME, v, check) ? QVariant(QTime(v.hour, v.minute, v.second))
                                                            : QVariant();
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        // Binary columns come back as a QByteArray holding the raw bytes.
        return TextValue(st, column, SQL_C_BINARY, check);
    default:
        return TextValue(st, column, SQL_C_WCHAR, check);
    }
}

} // namespace

ResultSet OdbcEngine::Run(const QString& sql, const std::vector<Param>& params, bool wantRows) {
    if (!IsOpen()) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected"));
    }
    // names lists, marker by marker, which named parameter each positional marker takes.
    const sqltext::Positional positional = sqltext::ToPositional(sql);
    StatementHandle st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &st.h))) {
        // Raise always throws, so st.h is never used when its allocation failed.
        Raise(SQL_HANDLE_DBC, fDbc, QStringLiteral("Cannot start a statement"));
    }
    const auto check = [&](SQLRETURN rc) {
        Check(rc, SQL_HANDLE_STMT, st.h, QStringLiteral("The statement"));
    };
    if (fCommandTimeout > 0) {
        // A driver without statement time-outs says so; the statement then runs without one.
        SQLSetStmtAttrW(st.h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t{fCommandTimeout}),
                        0);
    }

    // bound is sized before any binding, so the buffer addresses handed to SQLBindParameter stay
    // fixed until SQLExecDirectW reads them.
    std::vector<Bound> bound(positional.names.size());
    for (qsizetype k = 0; k < positional.names.size(); ++k) {
        QVariant value;
        // A marker with no matching Param keeps an invalid QVariant and is sent as NULL.
        for (const Param& p : params) {
            if (rtl::SameText(p.Name, positional.names[k])) {
                value = p.Value;
                break;
            }
        }
        Bound& b = bound[k];
        const auto number = static_cast<SQLUSMALLINT>(k + 1);
        SQLRETURN rc = SQL_SUCCESS;
        const int typeId = value.isValid() ? value.typeId() : QMetaType::UnknownType;
        if (value.isNull() || !value.isValid()) {
            // A NULL is bound as a wide string of size 1 with SQL_NULL_DATA as its indicator, so
            // the buffer is not read.
            b.indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, &b.int32, 0,
                                  &b.indicator);
        } else if (typeId == QMetaType::Int || typeId == QMetaType::Bool) {
            // A bool goes as a 32-bit integer, 1 or 0.
            b.int32 = value.toInt();
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b.int32, 0,
                                  &b.indicator);
        } else if (typeId == QMetaType::LongLong || typeId == QMetaType::UInt ||
                   typeId == QMetaType::ULongLong) {
            b.int64 = value.toLongLong();
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.int64, 0,
                                  &b.indicator);
        } else if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            b.real = value.toDouble();
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0,
                                  &b.indicator);
        } else if (typeId == QMetaType::QDateTime) {
            const QDateTime v = value.toDateTime();
            // msec times 1000000 fills fraction in nanoseconds; the size of 23 and the 3 decimal
            // digits given in the bind match millisecond precision.
            b.stamp = {static_cast<SQLSMALLINT>(v.date().year()),
                       static_cast<SQLUSMALLINT>(v.date().month()),
                       static_cast<SQLUSMALLINT>(v.date().day()),
                       static_cast<SQLUSMALLINT>(v.time().hour()),
                       static_cast<SQLUSMALLINT>(v.time().minute()),
                       static_cast<SQLUSMALLINT>(v.time().second()),
                       static_cast<SQLUINTEGER>(v.time().msec()) * 1000000u};
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                                  3, &b.stamp, 0, &b.indicator);
        } else {
            // Any other type is sent as its toString text, with the byte length as its indicator;
            // text longer than kMaxShortText goes as a long type, and an empty text is bound with
            // size 1 and length 0.
            b.text = value.toString();
            b.indicator = b.text.size() * qsizetype(sizeof(SQLWCHAR));
            const SQLSMALLINT sqlType = b.text.size() > kMaxShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            rc = SQLBindParameter(st.h, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                  std::max<SQLULEN>(1, SQLULEN(b.text.size())), 0,
                                  const_cast<SQLWCHAR*>(Wide(b.text)), b.indicator, &b.indicator);
        }
        check(rc);
    }

    ResultSet result;
    bool captured = false;
    bool counted = false;
    int affected = 0;
    // The statement goes as a terminated text, which a NUL would cut short; a NUL inside a literal
    // is stored as U+FFFD instead.
    QString text = positional.text;
    text.replace(QChar(0), QChar(0xFFFD));
    SQLRETURN rc = SQLExecDirectW(st.h, const_cast<SQLWCHAR*>(Wide(text)), SQL_NTS);
    // One result per statement of the batch; each is checked, rows are kept only from the first.
    for (;;) {
        // Each result's return code is checked, so an error in a later statement of the batch
        // raises after the earlier statements have run.
        check(rc);
        SQLSMALLINT columns = 0;
        if (rc != SQL_NO_DATA) {
            // A SQL_NO_DATA return carries no result set, so no column count is asked for it.
            check(SQLNumResultCols(st.h, &columns));
        }
        if (columns > 0) {
            // Only the first result with columns is read, and only when wantRows; later row
            // results are passed over by SQLMoreResults without being fetched.
            if (wantRows && !captured) {
                std::vector<SQLSMALLINT> types(columns), digits(columns);
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    SQLWCHAR name[256] = {};
                    SQLSMALLINT nameLength = 0, nullable = 0;
                    SQLULEN size = 0;
                    check(SQLDescribeColW(st.h, c, name, 256, &nameLength, &types[c - 1], &size,
                                          &digits[c - 1], &nullable));
                    // A column name is capped at 255 characters to stay inside its buffer.
                    result.columns << FromWide(name, std::min<qsizetype>(nameLength, 255));
                }
                SQLRETURN fetched = SQL_SUCCESS;
                while ((fetched = SQLFetch(st.h)) != SQL_NO_DATA) {
                    check(fetched);
                    std::vector<QVariant> row;
                    row.reserve(columns);
                    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                        // Columns are read once each in ascending order, as SQLGetData on unbound
                        // columns may require of a driver.
                        row.push_back(ColumnValue(st.h, c, types[c - 1], digits[c - 1], check));
                    }
                    result.rows.push_back(std::move(row));
                }
                captured = true;
            }
        } else {
            SQLLEN count = -1;
            // A result without columns adds its count when the driver gives one, so counts sum
            // over the batch: an update of 3 rows and a delete of 2 give 5.
            if (SQL_SUCCEEDED(SQLRowCount(st.h, &count)) && count >= 0) {
                affected += static_cast<int>(count);
                counted = true;
            }
        }
        rc = SQLMoreResults(st.h);
        if (rc == SQL_NO_DATA) {
            break;
        }
    }
    // rowsAffected stays -1 when no statement of the batch reported a count.
    result.rowsAffected = counted ? affected : -1;
    return result;
}

} // namespace db
