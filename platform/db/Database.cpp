/*
 * Implements the database layer. It parses connection strings and holds the process-wide engine
 * settings, lock-wait hook and lock-wait report. It reads stored date-time text back, chooses an
 * engine (an embedded SQLite file or a server reached through ODBC) and gives each database an
 * identity key, and writes an optional statement trace file. It also implements the Connection,
 * Field and Query classes. A Query registers with its Connection, derives its parameter list from
 * its SQL text, and runs that text on the connection's engine inside Guarded and a
 * RunningStatement; it then keeps the returned columns with either copied rows or a row source.
 * Fields convert a cell only when asked, reading a null as empty text, zero or an invalid
 * date-time.
 */
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "platform/db/engines/Engine.h"
#include "platform/db/engines/OdbcEngine.h"
#include "platform/db/engines/SqlText.h"
#include "platform/db/engines/SqliteEngine.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace db {

// ---- connection string ----

namespace {

const char* const kKeys[] = {"Provider Name", "Server",       "Database",       "User ID",
                             "Password",      "Login Prompt", "Connect Timeout"};

// Compares the trimmed key with each known key through rtl::SameText. The result is the key's
// position in kKeys, which is also its slot in the values array of the parser, or -1 when the key
// is unknown.
int KeyIndex(const QString& key) {
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        if (rtl::SameText(rtl::Trim(key), QString::fromLatin1(kKeys[i]))) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Example: "Password=a;b;Database=x" splits into "Password=a", "b" and "Database=x". "b" has no
// known key, so it is appended to the password, giving "a;b", and the database is "x". A part
// before any known key is dropped, and a repeated key keeps its last value. Only the first "="
// separates a key, so "Password=a=b" gives "a=b".
ConnectionSettings ParseConnectionString(const QString& text) {
    // Values are written unquoted, so a ";" inside one (a password) splits it; a part that does not
    // start with a known key belongs to the value before it.
    QStringList parts = text.split(QLatin1Char(';'));
    // A string ending in ";" yields an empty last part. Without this removal that part would
    // append a stray ";" to the last value read.
    if (!parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
    }
    QString values[std::size(kKeys)];
    int last = -1;
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const int key = eq >= 0 ? KeyIndex(part.left(eq)) : -1;
        if (key >= 0) {
            values[key] = part.mid(eq + 1);
            last = key;
        } else if (last >= 0) {
            values[last] += QLatin1Char(';') + part;
        }
    }
    ConnectionSettings s;
    s.provider = values[0];
    s.server = values[1];
    s.database = values[2];
    s.user = values[3];
    s.password = values[4];
    // Login Prompt is on only for the word True. Connect Timeout becomes 0 when it is missing, not
    // a number, or not positive.
    s.loginPrompt = rtl::SameText(rtl::Trim(values[5]), QStringLiteral("True"));
    bool ok = false;
    const int timeout = rtl::Trim(values[6]).toInt(&ok);
    s.connectTimeout = ok && timeout > 0 ? timeout : 0;
    return s;
}

// One settings object for the process, made on first use. Open reads it each time it creates an
// engine.
EngineSettings& DefaultEngine() {
    static EngineSettings settings;
    return settings;
}

namespace {
LockWaitHook& LockWaitHookSlot() {
    static LockWaitHook hook;
    return hook;
}
} // namespace

void SetLockWaitHook(LockWaitHook hook) {
    LockWaitHookSlot() = std::move(hook);
}

namespace {

// Holds the report callback and the wait in milliseconds after which a lock wait is reported. With
// no callback set, Waiting tracks nothing.
struct LockWaitReporting {
    LockWaitReport report;
    int64_t afterMs = 0;
};
LockWaitReporting& Reporting() {
    static LockWaitReporting reporting;
    return reporting;
}

// The statement that runs now on some connection, for the report of a long lock wait: the engines ask the
// hook while they wait, and know neither the connection nor the statement.
class RunningStatement {
public:
    // Stacks on the current statement: fOuter is restored when this one ends, so a statement
    // registered inside another's scope hands control back to it. The count of uncaught exceptions
    // at construction lets the destructor tell whether its scope is being left by an exception.
    RunningStatement(const Connection& connection, QStringView text)
        : fConnection(connection), fText(text), fOuter(sCurrent), fExceptions(std::uncaught_exceptions()) {
        sCurrent = this;
    }
    // A wait that was reported gets one closing report. It is GaveUp when an exception thrown
    // since construction is leaving the scope, and GotLock otherwise.
    ~RunningStatement() {
        sCurrent = fOuter;
        if (fReported && Reporting().report) {
            const LockWaitNotice::Phase phase =
                std::uncaught_exceptions() > fExceptions ? LockWaitNotice::GaveUp : LockWaitNotice::GotLock;
            Report(phase);
        }
    }
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;

    // The engine waits for a lock now.
    static void Waiting() {
        RunningStatement* running = sCurrent;
        if (running == nullptr || !Reporting().report) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!running->fWaiting) {
            running->fWaiting = true;
            running->fSince = now;
        }
        if (!running->fReported && now - running->fSince >= std::chrono::milliseconds(Reporting().afterMs)) {
            running->fReported = true;
            running->Report(LockWaitNotice::Waiting);
        }
    }

private:
    void Report(LockWaitNotice::Phase phase) const {
        // Its kind and table, never its values: the report goes where the store's data may not.
        const QString what = fText.startsWith(u'<') ? fText.toString() : sqltext::Summary(fText);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fSince);
        Reporting().report(LockWaitNotice{phase, &fConnection, what, int64_t(waited.count())});
    }

    static inline RunningStatement* sCurrent = nullptr;
    const Connection& fConnection;
    // Views the caller's text without copying it, so that text must stay alive as long as this
    // object.
    QStringView fText;
    RunningStatement* fOuter;
    int fExceptions;
    bool fWaiting = false;
    bool fReported = false;
    std::chrono::steady_clock::time_point fSince;
};

} // namespace

void SetLockWaitReport(LockWaitReport report, int64_t afterMs) {
    // The callback and its threshold are replaced together.
    Reporting() = LockWaitReporting{std::move(report), afterMs};
}

// The engines ask this one: it notes the wait for its report, then asks the program's hook.
const LockWaitHook& CurrentLockWaitHook() {
    // The lambda is made once, so the reference returned stays valid for engines that keep it.
    // Each call notes the wait for the report, then returns the program hook's answer, or true
    // when no hook is set.
    static const LockWaitHook asked = [] {
        RunningStatement::Waiting();
        const LockWaitHook& hook = LockWaitHookSlot();
        return !hook || hook();
    };
    return asked;
}

// ---- engines ----

QString StoredDateTimeText(const QDateTime& value) {
    // This fixed 23-character form keeps milliseconds, and ParseStoredDateTime tries it first.
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {

// The form StoredDateTimeText writes, read without the pattern: every date-time column read goes here.
bool ParseWrittenForm(const QString& text, QDateTime& value) {
    // Walks the text against kForm. A '0' slot must hold a digit, which is added to the current
    // number; any other character must match exactly and moves to the next number. The seven
    // numbers are year, month, day, hour, minute, second and millisecond. Example: "1899-12-30
    // 00:00:00.000" gives 1899, 12, 30 and four zeros.
    static constexpr char kForm[] = "0000-00-00 00:00:00.000";
    if (text.size() != qsizetype(sizeof kForm - 1)) {
        return false;
    }
    int numbers[7] = {};
    int part = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (kForm[i] != '0') {
            if (c != char16_t(kForm[i])) {
                return false;
            }
            ++part;
        } else if (c >= u'0' && c <= u'9') {
            numbers[part] = numbers[part] * 10 + (c - u'0');
        } else {
            return false;
        }
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    const QTime time(numbers[3], numbers[4], numbers[5], numbers[6]);
    // The shape matched, so the function returns true even when the numbers make no valid date.
    // value is then null, and the caller does not try the looser pattern.
    value = date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
    return true;
}

} // namespace

QDateTime ParseStoredDateTime(const QString& text) {
    QDateTime written;
    if (ParseWrittenForm(text, written)) {
        return written;
    }
    // Accepts "-" or "/" between date parts, and one- or two-digit months and days. The time is
    // optional, after a space or "T", with optional seconds and up to nine fraction digits; spaces
    // around the whole text are allowed.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is cut or padded to three digits: ".5" gives 500, and ".123456" gives 123.
    const int ms =
        m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

namespace {

// The embedded engine's file: <Server>/<Database>.db, a relative server folder under the base folder.
QString SqliteFileName(const EngineSettings& engine, const ConnectionSettings& settings) {
    // An empty base folder falls back to the application's folder, or to the current folder when
    // no application object exists. Example: base "/app", server "data" and database "Shop" give
    // "/app/data/Shop.db".
    QString base = engine.baseFolder;
    if (base.isEmpty()) {
        base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    }
    const QString folder =
        QDir::isAbsolutePath(settings.server) ? settings.server : QDir(base).filePath(settings.server);
    return QDir(folder).filePath(settings.database + QStringLiteral(".db"));
}

} // namespace

QString DatabaseIdentity(const EngineSettings& engine, const ConnectionSettings& settings) {
    // Returns a key that is equal for two settings reaching the same database. The SQLite key is
    // the file's canonical path, and the server key is the normalised host, port and database
    // name.
    if (engine.kind == EngineKind::SQLite) {
        // The file itself, through any symbolic link; a file not made yet by its folder's real path.
        const QFileInfo file(SqliteFileName(engine, settings));
        QString canonical = file.canonicalFilePath();
        if (canonical.isEmpty()) {
            const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
            canonical = folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                                         : QDir(folder).filePath(file.fileName());
        }
        return QStringLiteral("SQLite:") + canonical;
    }
    // One server has several spellings: "SQL1", "sql1,1433" and "tcp:sql1" name the same; an instance
    // name without a port is reached through the browser service, so it keeps no port.
    QString server = settings.server.trimmed().toLower();
    if (server.startsWith(QLatin1String("tcp:"))) {
        server = server.mid(4).trimmed();
    }
    // Example: "TCP:SQL1" becomes host "sql1" with the default port, giving
    // "SQLServer:sql1,1433/db". "sql1\inst" keeps no port, giving "SQLServer:sql1\inst/db", and
    // "sql1, 01433" gives "sql1,1433".
    QString host = server.section(QLatin1Char(','), 0, 0).trimmed();
    QString port =
        server.contains(QLatin1Char(',')) ? server.section(QLatin1Char(','), 1).trimmed() : QString();
    if (const qsizetype slash = host.indexOf(QLatin1Char('\\')); slash >= 0) {
        host = host.left(slash).trimmed() + QLatin1Char('\\') + host.mid(slash + 1).trimmed();
    } else if (port.isEmpty()) {
        port = QStringLiteral("1433");
    }
    bool numeric = false;
    if (const int number = port.toInt(&numeric); numeric) {
        port = QString::number(number); // "01433" is 1433
    }
    return QStringLiteral("SQLServer:") + host + (port.isEmpty() ? QString() : QLatin1Char(',') + port) +
           QLatin1Char('/') + settings.database.trimmed().toLower();
}

std::unique_ptr<Engine> CreateEngine(const EngineSettings& engine, const ConnectionSettings& settings,
                                     int port) {
    if (engine.kind == EngineKind::SQLite) {
        return std::make_unique<SqliteEngine>(SqliteFileName(engine, settings));
    }
    // The connection string's own Connect Timeout, when positive, takes the place of the engine
    // settings' login timeout. port is used only by the ODBC engine.
    return std::make_unique<OdbcEngine>(
        OdbcEngine::SqlServerConnectString(engine.odbcDriver, settings, port), true,
        settings.connectTimeout > 0 ? settings.connectTimeout : engine.loginTimeout);
}

// ---- statement trace ----

namespace {

// With VTA_SQL_TRACE naming a file, every statement text handed to an engine, with its parameters, and
// every transaction call are appended to it: two builds over the same run can be compared by their texts.
std::FILE* TraceFile() {
    // The file is opened once, in append mode, and kept open for the process. An unset variable or
    // a failed open leaves tracing off.
    static std::FILE* const file = [] {
        const QByteArray name = qgetenv("VTA_SQL_TRACE");
        return name.isEmpty() ? nullptr : std::fopen(name.constData(), "ab");
    }();
    return file;
}

void Trace(const QString& text) {
    if (std::FILE* file = TraceFile()) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
        // Each entry ends with a "<<<" line, and the flush leaves every entry written so far in
        // the file if the process stops.
        std::fputs("\n<<<\n", file);
        std::fflush(file);
    }
}

// Each parameter follows the statement on its own line as ":name=value".
void TraceRun(const QString& text, const std::vector<Param>& params) {
    if (TraceFile() == nullptr) {
        return;
    }
    QString entry = text;
    for (const Param& p : params) {
        entry += QStringLiteral("\n:") + p.Name + QLatin1Char('=') + p.Value.toString();
    }
    Trace(entry);
}

} // namespace

// ---- connection ----

Connection::Connection() = default;

Connection::~Connection() {
    for (Query* q : fQueries) {
        q->Close();
        q->fConnection = nullptr;
    }
    if (fEngine) {
        fEngine->Close();
    }
}

void Connection::SetConnectString(const QString& text) {
    SetConnectString(text, ParseConnectionString(text));
}

void Connection::SetConnectString(const QString& text, const ConnectionSettings& values) {
    fConnectString = text;
    fSettings = values;
}

QString Connection::ConnectString() const {
    return fConnectString;
}

// Opens the engine and gives it the connection's settings.
void Connection::OpenEngine() {
    fEngine->SetPooling(Pooling);
    fEngine->SetCommandTimeout(CommandTimeout); // the open itself may wait for a lock
    {
        const RunningStatement running(*this, u"<Open>");
        fEngine->Open();
    }
    fEngine->SetAutoCommit(AutoCommit);
    fEngineAutoCommit = AutoCommit;
    // Applied after every open and reconnect, so the read-holding choice survives a failover
    // reconnect.
    fEngine->HoldReads(fHoldReads);
}

void Connection::Open() {
    Close();
    // Without a connection string, an engine given to OpenWith opens again.
    if (!fConnectString.isEmpty() || !fEngine) {
        fEngine = CreateEngine(DefaultEngine(), fSettings, Port);
    }
    OpenEngine();
}

void Connection::OpenWith(std::unique_ptr<Engine> engine) {
    Close();
    fEngine = std::move(engine);
    OpenEngine();
}

void Connection::Close() {
    for (Query* q : fQueries) {
        q->Close();
    }
    if (fEngine) {
        fEngine->Close();
    }
    fInTransaction = false;
}

bool Connection::Connected() const {
    return fEngine && fEngine->IsOpen();
}

void Connection::RequireConnected() const {
    if (!Connected()) {
        throw rtl::EDatabaseError((Name.isEmpty() ? QStringLiteral("Connection") : Name) +
                                  QStringLiteral(": not connected to the database"));
    }
}

void Connection::SyncAutoCommit() {
    if (fEngineAutoCommit != AutoCommit && !fInTransaction) {
        fEngine->SetAutoCommit(AutoCommit);
        fEngineAutoCommit = AutoCommit;
    }
}

void Connection::Reconnect() {
    fEngine->Close();
    OpenEngine();
}

// The same failover rule as for transactions: one retry at most, and only for rmReconnectExecute
// outside a transaction with a cause other than clOther.
void Connection::Guarded(TConnLostCause cause, const std::function<void()>& op) {
    bool retried = false;
    for (;;) {
        try {
            SyncAutoCommit();
            op();
            return;
        } catch (const EConnectionLost&) {
            const bool inTransaction = fInTransaction;
            fInTransaction = false; // the server ended it with the session
            if (!LocalFailover || retried) {
                throw;
            }
            TRetryMode mode = rmRaise;
            if (OnConnectionLost) {
                OnConnectionLost(*this, cause, mode);
            }
            if (mode == rmRaise) {
                throw;
            }
            Reconnect();
            // Work of a lost transaction is gone; running its last statement alone would be wrong.
            if (mode != rmReconnectExecute || inTransaction || cause == clOther) {
                throw;
            }
            retried = true;
        }
    }
}

void Connection::StartTransaction() {
    RequireConnected();
    if (fInTransaction) {
        throw rtl::EDatabaseError(QStringLiteral("A transaction is already active"));
    }
    Trace(QStringLiteral("<StartTransaction>"));
    const RunningStatement running(*this, u"<StartTransaction>");
    Guarded(clOther, [this] { fEngine->StartTransaction(); });
    fInTransaction = true;
}

void Connection::Commit() {
    RequireConnected();
    Trace(QStringLiteral("<Commit>"));
    const RunningStatement running(*this, u"<Commit>");
    Guarded(clOther, [this] { fEngine->Commit(); });
    fInTransaction = false;
}

void Connection::Rollback() {
    // A session that is gone has nothing left to roll back.
    if (!Connected()) {
        fInTransaction = false;
        return;
    }
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{fInTransaction};
    Trace(QStringLiteral("<Rollback>"));
    Guarded(clOther, [this] { fEngine->Rollback(); });
}

bool Connection::InTransaction() const {
    return fInTransaction;
}

// The choice is stored so OpenEngine can give it to the next session. While connected, it is
// applied at once.
void Connection::HoldReads(bool on) {
    fHoldReads = on;
    if (Connected()) {
        fEngine->HoldReads(on); // turning it off never raises
    }
}

// ---- fields ----

namespace {

// Day zero of the numeric date-time form, where one unit is one day and the time is the fraction.
const QDateTime& DelphiEpoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch;
}

// Uses the shortest digits that read back to the same double. Exponents from -5 to 14 are written
// in fixed notation, and others as mantissa, "E" and exponent. The point becomes the format
// settings' decimal separator. Examples: 0.5 gives "0.5" or "0,5", 1e20 gives "1E20", and 1.5e-7
// gives "1.5E-7".
QString FloatText(double v) {
    if (std::isnan(v)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(v)) {
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    if (v == 0) {
        return QStringLiteral("0");
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    QString out;
    if (exponent >= -5 && exponent < 15) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        out = QString::fromLatin1(buf, r.ptr - buf);
    } else {
        out = QString::fromStdString(sci.substr(0, e)) + QLatin1Char('E') + QString::number(exponent);
    }
    out.replace(QLatin1Char('.'), rtl::FormatSettings().DecimalSeparator);
    return out;
}

// Rounds half to even: 2.5 gives 2, and 3.5 gives 4. NaN, infinities and results outside the int64
// range raise ERangeError with the value's text.
int64_t RoundToInt64(double v) {
    const double r = std::nearbyint(v); // ties to even under the default rounding mode
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
        throw rtl::ERangeError(QStringLiteral("'%1' is out of range").arg(FloatText(v)));
    }
    return static_cast<int64_t>(r);
}

// The general conversions, of a value of any kind. A null reads as empty text or 0.
bool IsNullValue(const QVariant& v) {
    return v.isNull() || !v.isValid();
}

QString StringOf(const QVariant& v) {
    if (IsNullValue(v)) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return rtl::DateTimeToStr(v.toDateTime());
    case QMetaType::QDate:
        return rtl::DateToStr(v.toDate());
    case QMetaType::QTime:
        return rtl::TimeToStr(v.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// Booleans give 0 or 1, and doubles are rounded through RoundToInt64. Text is read by
// rtl::StrToInt64. Other kinds raise EConvertError naming the field.
int64_t LargeIntOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return 0;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        // Unsigned values above the int64 maximum cannot be represented, so they raise instead of
        // wrapping.
        if (v.toULongLong() > uint64_t(std::numeric_limits<int64_t>::max())) {
            throw rtl::ERangeError(QStringLiteral("'%1' is out of range").arg(v.toString()));
        }
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return RoundToInt64(v.toDouble());
    case QMetaType::QString:
        return rtl::StrToInt64(v.toString());
    default:
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a whole number").arg(name));
    }
}

int32_t IntegerOf(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        throw rtl::ERangeError(QStringLiteral("'%1' is out of range for an integer").arg(v));
    }
    return static_cast<int32_t>(v);
}

// A date-time gives days since the epoch with the time as a fraction: 1899-12-31 12:00 gives 1.5.
// A date gives whole days, and text is read by rtl::StrToFloat.
double FloatOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return 0;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        return rtl::StrToFloat(v.toString());
    case QMetaType::QDateTime:
        return DelphiEpoch().msecsTo(v.toDateTime()) / 86400000.0;
    case QMetaType::QDate:
        return double(DelphiEpoch().date().daysTo(v.toDate()));
    default:
        break;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) {
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a number").arg(name));
    }
    return d;
}

// Text is tried in the stored forms first, then through rtl::StrToDateTime. A number counts days
// from the epoch, so 1.5 gives 1899-12-31 12:00. A time alone lands on the epoch day.
QDateTime DateTimeOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return QDateTime(DelphiEpoch().date(), v.toTime());
    case QMetaType::QString: {
        const QDateTime stored = ParseStoredDateTime(v.toString());
        return stored.isValid() ? stored : rtl::StrToDateTime(v.toString());
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return DelphiEpoch().addMSecs(std::llround(v.toDouble() * 86400000.0));
    default:
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a date-time").arg(name));
    }
}

// Merges the lambdas into one callable, so Visit picks the overload matching each cell kind.
template <class... F> struct Overloaded : F... { using F::operator()...; };

} // namespace

// A cell of an engine's rows goes to convert as the rows hold it: nullptr for a null, a whole or a real
// number, the UTF-8 bytes of a text; a cell of any other kind, and a field's own value, as a QVariant.
template <class Convert> auto Field::Visit(Convert&& convert) const {
    if (!fRows) {
        return convert(fValue);
    }
    const RowSource::Cell cell = fRows->CellAt(fRow, fColumn);
    switch (cell.kind) {
    case RowSource::Cell::Null:
        return convert(nullptr);
    case RowSource::Cell::Integer:
        return convert(cell.integer);
    case RowSource::Cell::Real:
        return convert(cell.real);
    case RowSource::Cell::Text:
        return convert(cell.text);
    case RowSource::Cell::Other:
        break;
    }
    return convert(Value());
}

QVariant Field::Value() const {
    return fRows ? fRows->Value(fRow, fColumn) : fValue;
}

bool Field::IsNull() const {
    return Visit(Overloaded{[](std::nullptr_t) { return true; }, [](qint64) { return false; },
                            [](double) { return false; }, [](QByteArrayView) { return false; },
                            [](const QVariant& v) { return IsNullValue(v); }});
}

QString Field::AsString() const {
    return Visit(Overloaded{
        [](std::nullptr_t) { return QString(); }, [](qint64 v) { return QString::number(v); },
        [](double v) { return FloatText(v); }, [](QByteArrayView text) { return QString::fromUtf8(text); },
        [](const QVariant& v) { return StringOf(v); }});
}

int64_t Field::AsLargeInt() const {
    return Visit(Overloaded{[](std::nullptr_t) { return int64_t(0); }, [](qint64 v) { return int64_t(v); },
                            [](double v) { return RoundToInt64(v); },
                            [](QByteArrayView text) { return rtl::StrToInt64(QString::fromUtf8(text)); },
                            [this](const QVariant& v) { return LargeIntOf(v, fName); }});
}

int32_t Field::AsInteger() const {
    return Visit(Overloaded{[](std::nullptr_t) { return int32_t(0); }, [](qint64 v) { return IntegerOf(v); },
                            [](double v) { return IntegerOf(RoundToInt64(v)); },
                            [](QByteArrayView text) { return rtl::StrToInt(QString::fromUtf8(text)); },
                            [this](const QVariant& v) {
                                // A text reads as a 32-bit number, with that range's message.
                                return v.typeId() == QMetaType::QString && !IsNullValue(v)
                                           ? rtl::StrToInt(v.toString())
                                           : IntegerOf(LargeIntOf(v, fName));
                            }});
}

double Field::AsFloat() const {
    return Visit(Overloaded{[](std::nullptr_t) { return 0.0; }, [](qint64 v) { return double(v); },
                            [](double v) { return v; },
                            [](QByteArrayView text) { return rtl::StrToFloat(QString::fromUtf8(text)); },
                            [this](const QVariant& v) { return FloatOf(v, fName); }});
}

QDateTime Field::AsDateTime() const {
    // Every cell kind goes through Value, so date-time reads always use the QVariant rules.
    return DateTimeOf(Value(), fName);
}

// ---- queries ----

Query::Query(Connection* connection) {
    SetConnection(connection);
}

Query::~Query() {
    SetConnection(nullptr);
}

// Closing first drops any result of the old connection. The query then moves its registration, so
// only the connection it uses now closes it.
void Query::SetConnection(Connection* connection) {
    if (fConnection == connection) {
        return;
    }
    Close();
    if (fConnection) {
        std::erase(fConnection->fQueries, this);
    }
    fConnection = connection;
    if (fConnection) {
        fConnection->fQueries.push_back(this);
    }
}

QString Query::SQLText() const {
    // One line is the text itself, not a copy of it (a buffer run as one line may be large).
    return SQL.size() == 1 ? SQL.front() : SQL.join(QStringLiteral("\r\n"));
}

QString Query::Label() const {
    return Name.isEmpty() ? QStringLiteral("Query") : Name;
}

// The scan is skipped when the text and ParamCheck match the last call. A new list keeps the value
// of each old parameter whose name matches, ignoring case. A text longer than kKeptTextMax is not
// remembered, so the next call scans it again. When read is given, the parsed script is left there
// for the engine to reuse.
void Query::SyncParams(const QString& text, std::optional<sqltext::Script>* read) {
    // Longer texts (a batch of statements) are scanned again rather than held.
    constexpr qsizetype kKeptTextMax = 65536;
    if (fParamsKnown && fParamCheckUsed == ParamCheck && text == fParamText) {
        return;
    }
    std::vector<Param> params;
    // A text without a colon has no parameter to look for.
    if (ParamCheck && text.contains(QLatin1Char(':'))) {
        const QStringList names =
            read != nullptr ? read->emplace(text).ParamNames() : sqltext::Script(text).ParamNames();
        for (const QString& name : names) {
            Param p;
            p.Name = name;
            for (const Param& old : fParams) {
                if (rtl::SameText(old.Name, name)) {
                    p.Value = old.Value;
                    break;
                }
            }
            params.push_back(std::move(p));
        }
    }
    fParams = std::move(params);
    fParamsKnown = text.size() <= kKeptTextMax;
    fParamText = fParamsKnown ? text : QString();
    fParamCheckUsed = ParamCheck;
}

Param& Query::ParamByName(const QString& name) {
    SyncParams();
    for (Param& p : fParams) {
        if (rtl::SameText(p.Name, name)) {
            return p;
        }
    }
    throw rtl::EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void Query::RequireConnection() const {
    if (fConnection == nullptr) {
        throw rtl::EDatabaseError(Label() + QStringLiteral(": no connection"));
    }
    if (!fConnection->Connected()) {
        throw rtl::EDatabaseError(Label() + QStringLiteral(": not connected to the database"));
    }
}

// The row count comes from the row source when there is one, or from the copied rows. A result
// without columns, such as that of an update, leaves the query inactive.
void Query::Take(ResultSet&& result, const QString& text) {
    fColumns = std::move(result.columns);
    fRows = std::move(result.rows);
    fSource = std::move(result.source);
    fRowCount = fSource ? fSource->Count() : int(fRows.size());
    fRow = 0;
    fActive = !fColumns.isEmpty();
    fOpenText = fActive ? text : QString();
}

// The query is closed before the run, so a failed run leaves no stale rows. The running statement
// registered before Guarded stays current through any reconnect and retry.
ResultSet Query::Run(const QString& text, TConnLostCause cause) {
    Close();
    RequireConnection();
    // A text read here for its parameters is not read again by the engine.
    std::optional<sqltext::Script> read;
    SyncParams(text, &read);
    ResultSet result;
    TraceRun(text, fParams);
    const auto run = [&] {
        result = read ? fConnection->fEngine->RunRead(text, *read, fParams, true)
                      : fConnection->fEngine->Run(text, fParams, true);
    };
    const RunningStatement running(*fConnection, text);
    fConnection->Guarded(cause, std::ref(run)); // a reference is held without an allocation
    return result;
}

void Query::Open() {
    const QString text = SQLText();
    if (fActive && text == fOpenText) {
        return; // opening an open query does nothing, as long as its text is the same
    }
    Take(Run(text, clOpen), text);
    // Open marks the query active even when the result has no columns, so it reads as open with
    // zero rows.
    fActive = true;
    fOpenText = text;
}

void Query::Execute() {
    const QString text = SQLText();
    ResultSet result = Run(text, clExecute);
    // A negative count, meaning the engine gave none, becomes 0.
    fRowsAffected = result.rowsAffected < 0 ? 0 : result.rowsAffected;
    Take(std::move(result), text);
}

void Query::Close() {
    fActive = false;
    fColumns.clear();
    fRows.clear();
    fSource.reset();
    fRowCount = 0;
    fRow = 0;
    fOpenText.clear();
}

void Query::First() {
    fRow = 0;
}

void Query::Next() {
    // Stops at fRowCount, so repeated Next calls keep Eof true.
    if (fRow < fRowCount) {
        ++fRow;
    }
}

bool Query::Eof() const {
    return !fActive || fRow >= fRowCount;
}

int Query::RecordCount() const {
    return fActive ? fRowCount : 0;
}

int Query::FieldCount() const {
    return int(fColumns.size());
}

QString Query::FieldName(int index) const {
    // An index out of range gives an empty name.
    return fColumns.value(index);
}

template <class View> int Query::IndexOf(View name) const {
    for (int i = 0; i < int(fColumns.size()); ++i) {
        if (rtl::SameText(fColumns[i], name)) {
            return i; // the first of equal names wins
        }
    }
    return -1;
}

// An unknown name raises. At Eof, or on a closed query, the field is null but keeps its column
// name. Otherwise the field reads from the row source, or holds the copied cell.
template <class View> Field Query::FieldAt(int i, View name) const {
    if (i < 0) {
        throw rtl::EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    if (Eof()) {
        return Field(fColumns[i], QVariant());
    }
    return fSource ? Field(fColumns[i], fSource, fRow, i) : Field(fColumns[i], fRows[fRow][i]);
}

Field Query::FieldByName(const QString& name) const {
    return FieldAt(IndexOf(QStringView(name)), name);
}

// Searches with the Latin-1 view directly, without first building a QString.
Field Query::FieldByName(QLatin1StringView name) const {
    return FieldAt(IndexOf(name), name);
}

bool Query::FindField(const QString& name) const {
    return IndexOf(QStringView(name)) >= 0;
}

} // namespace db
