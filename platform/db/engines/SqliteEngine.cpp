#include "platform/db/engines/SqliteEngine.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "platform/db/engines/SqlText.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StrUtils.h"

namespace db {

namespace {

constexpr unsigned kDateTimeSubtype = 'D';
// Pauses between tries for a lock that another program holds; the last one repeats. The wait hook is
// asked before each.
constexpr int kLockWaitDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
const char* const kNowFunction = "getdate";

std::atomic<qint64> gNextSpid{51};

// current_timestamp: the local clock, marked so that it comes back as a date-time.
void NowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = StoredDateTimeText(rtl::Now()).toUtf8();
    sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(context, kDateTimeSubtype);
}

enum class DeclaredKind { Other, DateTime, Time };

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

int BindValue(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        return sqlite3_bind_null(st, i);
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sqlite3_bind_blob(st, i, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    default:
        break;
    }
    QString text;
    if (v.typeId() == QMetaType::QDateTime) {
        text = StoredDateTimeText(v.toDateTime());
    } else if (v.typeId() == QMetaType::QDate) {
        text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        text = v.toString();
    }
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(st, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// Literals this long in a change statement go to the engine as bound values (see AdaptLifting).
constexpr qsizetype kLiftedLiteralMin = 1024;
const char kLiftedPrefix[] = "@vtalit";
// Whole numbers of a batch's change statements go as bound integers under this prefix.
const char kLiftedNumberPrefix[] = "@vtanum";

// Texts up to this size that hold one statement keep it prepared, as the most recent of kKeptStatements.
constexpr qsizetype kKeptTextMax = 4096;
constexpr size_t kKeptStatements = 64;
// Texts remembered as they came, the most recent of them.
constexpr size_t kRecentTexts = 128;

// Handles left waiting on their files, at most; the one waiting longest is closed first.
constexpr size_t kIdleHandles = 8;

} // namespace

// A result's columns as a kept statement gave them: the same again at its next run, unless the library
// prepared the statement anew (a changed schema) in between.
struct SqliteEngine::Columns {
    int reprepared = -1;
    QStringList names;
    std::shared_ptr<const std::vector<DeclaredKind>> kinds;
    std::shared_ptr<ColumnIndex> index;
};

struct SqliteEngine::Kept {
    QString text;
    sqlite3_stmt* st;
    std::shared_ptr<Columns> columns;
};

// A text as it came, with the kept statement it runs on and the values bound for it.
struct SqliteEngine::Recent {
    QString text;
    sqlite3_stmt* st;
    QList<QByteArray> values;
    std::shared_ptr<Columns> columns;
};

// A closed session leaves its handle open on the file, for the next session that opens the same file:
// the schema is read and the statements are prepared once, not at every visit. A waiting handle holds
// no lock and no transaction, and has given its page cache back.
struct SqliteEngine::Idle {
    QByteArray path;
    FileStamp stamp;
    sqlite3* db;
    std::vector<Kept> kept;
};

struct SqliteEngine::IdlePool {
    std::mutex lock;
    std::vector<Idle> handles; // the most recent last

    ~IdlePool();
};

namespace {

// Sessions of this process that hold reads now. A commit on a file waits for every read lock on it, so a
// session about to change a file first ends the held reads of the others on it.
std::vector<SqliteEngine*>& HoldingSessions() {
    static auto* const sessions = new std::vector<SqliteEngine*>; // outlives sessions closed at exit
    return *sessions;
}

// Set when the process's statics go: a session closed after that closes its handle for good.
bool gPoolGone = false;

} // namespace

SqliteEngine::IdlePool::~IdlePool() {
    gPoolGone = true;
    for (Idle& idle : handles) {
        CloseHandle(idle.db, idle.kept);
    }
}

void SqliteEngine::CloseHandle(sqlite3* db, const std::vector<Kept>& kept) {
    for (const Kept& k : kept) {
        sqlite3_finalize(k.st);
    }
    sqlite3_close_v2(db);
}

SqliteEngine::IdlePool* SqliteEngine::Pool() {
    static IdlePool pool;
    return gPoolGone ? nullptr : &pool;
}

// What the statements of one Run have given so far.
struct SqliteEngine::Outcome {
    ResultSet result;
    bool wantRows;
    bool captured = false;
    bool changed = false;
    int affected = 0;
};

namespace {

struct StatementGuard {
    sqlite3_stmt* st;
    ~StatementGuard() { sqlite3_finalize(st); }
};

// A kept statement is ready for its next run however this one ends.
struct ResetGuard {
    sqlite3_stmt* st;
    ~ResetGuard() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

} // namespace

// The rows of a result as the library gave them: numbers as they are, texts and blobs as their bytes.
namespace {

class SqliteRows : public RowSource {
public:
    explicit SqliteRows(int columns) : fColumns(columns) {}

    std::shared_ptr<const std::vector<DeclaredKind>> kinds;

    // Each cell is read through its value: one look-up of the column, not one for each question. The
    // connection has no mutex of its own, so the value needs none either.
    void Add(sqlite3_stmt* st) {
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
                const void* bytes = cell.type == SQLITE_TEXT
                                        ? static_cast<const void*>(sqlite3_value_text(value))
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

    int Count() const override { return fColumns == 0 ? 0 : int(fCells.size() / size_t(fColumns)); }

    Cell CellAt(int row, int column) const override {
        const Stored& cell = fCells[size_t(row) * size_t(fColumns) + size_t(column)];
        switch (cell.type) {
        case SQLITE_NULL:
            return {Cell::Null, 0, 0, {}};
        case SQLITE_INTEGER:
            return {Cell::Integer, cell.integer, 0, {}};
        case SQLITE_FLOAT:
            return {Cell::Real, 0, cell.real, {}};
        case SQLITE_TEXT:
            if (!cell.marked && (*kinds)[size_t(column)] == DeclaredKind::Other) {
                return {Cell::Text, 0, 0, QByteArrayView(fData.data() + cell.bytes.offset, cell.bytes.size)};
            }
            return {};
        default:
            return {}; // a blob, as Value gives it
        }
    }

    QVariant Value(int row, int column) const override {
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
                             cell.marked ? DeclaredKind::DateTime : (*kinds)[size_t(column)]);
        default:
            return {};
        }
    }

private:
    struct Stored {
        union {
            sqlite3_int64 integer;
            double real;
            struct {
                uint32_t offset;
                uint32_t size;
            } bytes;
        };
        unsigned char type = SQLITE_NULL;
        bool marked = false;
    };
    int fColumns;
    std::vector<Stored> fCells;
    std::string fData; // a plain buffer: appending to it is most of the work of a row
};

} // namespace

SqliteEngine::SqliteEngine(QString fileName)
    : fFileName(std::move(fileName)), fPath(QFile::encodeName(fFileName)) {}

bool SqliteEngine::ReadStamp(sqlite3* db, const QByteArray& path, FileStamp& stamp) {
    if (!os::FileState::Read(path.constData(), stamp.file)) {
        return false;
    }
    // The file change counter of the database header, which every committed change moves on.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr) {
        return false;
    }
    unsigned char counter[4] = {};
    if (file->pMethods->xRead(file, counter, sizeof counter, 24) != SQLITE_OK) {
        return false;
    }
    stamp.changeCounter = uint32_t(counter[0]) << 24 | uint32_t(counter[1]) << 16 |
                          uint32_t(counter[2]) << 8 | uint32_t(counter[3]);
    return true;
}

bool SqliteEngine::SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.file == b.file && a.changeCounter == b.changeCounter;
}

// Another program holds a lock that the statement needs: it waits, as a SQL Server session waits on
// locks, until the lock is free, the statement's time-out has passed or the program's hook gives up.
int SqliteEngine::OnBusy(void* engine, int count) {
    auto* self = static_cast<SqliteEngine*>(engine);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (count == 0) {
        self->fLockWaitSince = now;
    }
    auto delay = std::chrono::milliseconds(
        kLockWaitDelaysMs[std::min<size_t>(size_t(count), std::size(kLockWaitDelaysMs) - 1)]);
    if (self->fCommandTimeout > 0) {
        const auto left = self->fLockWaitSince + std::chrono::seconds(self->fCommandTimeout) - now;
        if (left <= Clock::duration::zero()) {
            return 0;
        }
        delay = std::min(delay, std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                    std::chrono::milliseconds(1));
    }
    if (const LockWaitHook& hook = CurrentLockWaitHook(); hook && !hook()) {
        return 0;
    }
    std::this_thread::sleep_for(delay);
    return 1;
}

int SqliteEngine::OnCommit(void* engine) {
    static_cast<SqliteEngine*>(engine)->fStampOwed = true;
    return 0;
}

void SqliteEngine::Restamp() {
    if (fStampOwed && fDb != nullptr && sqlite3_get_autocommit(fDb) != 0) {
        fStampOwed = false;
        fKnownValid = ReadStamp(fDb, fPath, fKnown);
    }
}

SqliteEngine::~SqliteEngine() {
    Close();
}

void SqliteEngine::Open() {
    Close();
    const QByteArray path = QFile::encodeName(fFileName);
    struct stat info {};
    const bool found = ::stat(path.constData(), &info) == 0;
    // A handle waiting on a removed file is closed, so the file's space goes back; a session without
    // pooling takes none up.
    if (TakeIdle(path, found && fPooling ? &info : nullptr)) {
        try {
            sqlite3_busy_handler(fDb, OnBusy, this);
            sqlite3_commit_hook(fDb, OnCommit, this);
            // Reads the header as a fresh open does.
            Exec("SELECT count(*) FROM sqlite_master");
            fDevice = info.st_dev;
            fInode = info.st_ino;
            fSpid = gNextSpid++;
            return;
        } catch (const std::exception&) {
            Release(false); // opened anew below, which gives the reason
        }
    }
    // Never create: a wrong name must fail as a wrong database name does.
    // A connection is used by one thread at a time, and nothing reads the library's memory statistics:
    // neither needs a lock around every call and every allocation.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // refused, harmlessly, once the library is in use
        return true;
    }();
    (void)configured;
    const int rc =
        sqlite3_open_v2(path.constData(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(fDb ? sqlite3_errmsg(fDb) : sqlite3_errstr(rc));
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\": %2").arg(fFileName, reason));
    }
    try {
        if (::stat(path.constData(), &info) != 0) {
            throw rtl::EDatabaseError(QStringLiteral("Cannot open database \"%1\"").arg(fFileName));
        }
        // Before anything of the file is read: a file rewritten after this is not the one known.
        fKnownValid = ReadStamp(fDb, path, fKnown);
        sqlite3_extended_result_codes(fDb, 1);
        sqlite3_busy_handler(fDb, OnBusy, this);
        sqlite3_commit_hook(fDb, OnCommit, this);
        int flags = SQLITE_UTF8;
#ifdef SQLITE_RESULT_SUBTYPE
        flags |= SQLITE_RESULT_SUBTYPE;
#endif
        sqlite3_create_function_v2(fDb, kNowFunction, 0, flags, nullptr, NowFunction, nullptr, nullptr,
                                   nullptr);
        // The count reads the header, so a file that is no database fails here and not at the first
        // statement.
        Exec("PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_master");
    } catch (...) {
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        throw;
    }
    fDevice = info.st_dev;
    fInode = info.st_ino;
    fSpid = gNextSpid++;
}

void SqliteEngine::Close() {
    Release(true);
}

bool SqliteEngine::TakeIdle(const QByteArray& path, const struct ::stat* file) {
    IdlePool* const pool = Pool();
    if (pool == nullptr) {
        return false;
    }
    const std::lock_guard<std::mutex> hold(pool->lock);
    bool taken = false;
    for (auto it = pool->handles.begin(); it != pool->handles.end();) {
        if (it->path != path) {
            ++it;
            continue;
        }
        // A handle on a file that has since been replaced, rewritten in place (a restore) or changed by
        // anyone is of no further use: its schema and statements may name pages the file no longer
        // has. The header is read only when everything else matches.
        FileStamp now;
        if (!taken && file != nullptr && it->stamp.file.device == file->st_dev &&
            it->stamp.file.inode == file->st_ino && it->stamp.file.size == file->st_size &&
            ReadStamp(it->db, path, now) && SameStamp(now, it->stamp)) {
            fDb = it->db;
            fKept = std::move(it->kept);
            fKnown = now;
            fKnownValid = true;
            taken = true;
        } else {
            CloseHandle(it->db, it->kept);
        }
        it = pool->handles.erase(it);
    }
    return taken;
}

void SqliteEngine::Release(bool reusable) {
    if (fDb == nullptr) {
        return;
    }
    fHeldReads = false;
    std::erase(HoldingSessions(), this);
    if (InTransaction()) {
        reusable = sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && reusable;
    }
    for (sqlite3_stmt* st = sqlite3_next_stmt(fDb, nullptr); reusable && st != nullptr;
         st = sqlite3_next_stmt(fDb, st)) {
        reusable = sqlite3_stmt_busy(st) == 0;
    }
    sqlite3* db = std::exchange(fDb, nullptr);
    std::vector<Kept> kept = std::move(fKept);
    fKept.clear();
    fRecent.clear();
    // The handle waits only on the file it knows: one rewritten while the session was open (a restore in
    // place) does not match what its schema and statements were read from.
    const bool known = fKnownValid && !fStampOwed;
    fKnownValid = fStampOwed = fHeldStampValid = fWrittenOver = false;
    IdlePool* const pool = Pool();
    FileStamp now;
    if (!fPooling || !reusable || !known || sqlite3_get_autocommit(db) == 0 || pool == nullptr ||
        !ReadStamp(db, fPath, now) || !SameStamp(now, fKnown)) {
        CloseHandle(db, kept);
        return;
    }
    sqlite3_db_release_memory(db);
    // It belongs to no session while it waits.
    sqlite3_busy_handler(db, nullptr, nullptr);
    sqlite3_commit_hook(db, nullptr, nullptr);
    const std::lock_guard<std::mutex> hold(pool->lock);
    pool->handles.push_back({fPath, now, db, std::move(kept)});
    if (pool->handles.size() > kIdleHandles) {
        CloseHandle(pool->handles.front().db, pool->handles.front().kept);
        pool->handles.erase(pool->handles.begin());
    }
}

bool SqliteEngine::InTransaction() const {
    return fDb != nullptr && sqlite3_get_autocommit(fDb) == 0;
}

void SqliteEngine::Fail() const {
    throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(fDb)));
}

void SqliteEngine::Exec(const char* sql) {
    if (sqlite3_exec(fDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail();
    }
    Restamp();
}

// The file at the path must still be the one opened; a replaced or removed file is a lost session.
void SqliteEngine::CheckSession(bool closeWhenLost) {
    if (fDb == nullptr) {
        throw rtl::EDatabaseError(QStringLiteral("Not connected to database \"%1\"").arg(fFileName));
    }
    struct stat info {};
    if (::stat(fPath.constData(), &info) != 0 || info.st_dev != fDevice || info.st_ino != fInode) {
        if (closeWhenLost) {
            Release(false);
        }
        throw EConnectionLost(
            QStringLiteral("Connection lost: database file \"%1\" was replaced or removed").arg(fFileName));
    }
    if (fWrittenOver || (fHeldReads && WrittenOverUnderHeldReads())) {
        if (closeWhenLost) {
            Release(false);
        }
        throw EConnectionLost(
            QStringLiteral("Connection lost: database file \"%1\" was written over while it was read")
                .arg(fFileName));
    }
}

bool SqliteEngine::WrittenOverUnderHeldReads() {
    FileStamp now;
    fWrittenOver = fWrittenOver || (fHeldStampValid && fDb != nullptr &&
                                    (!ReadStamp(fDb, fPath, now) || !SameStamp(now, fHeldStamp)));
    return fWrittenOver;
}

void SqliteEngine::BeginHeldReads() {
    Exec("BEGIN");
    // The read lock is taken now, so that the file as it is under the lock can be noted.
    Exec("PRAGMA schema_version");
    fHeldReads = true;
    HoldingSessions().push_back(this);
    fHeldStampValid = ReadStamp(fDb, fPath, fHeldStamp);
}

void SqliteEngine::HoldReads(bool on) {
    fHoldReads = on;
    if (!on) {
        EndHeldReads();
    }
}

void SqliteEngine::EndHeldReads() {
    if (!fHeldReads) {
        return;
    }
    // What was read under the lock is of the file as noted, or of one written over: that stays known.
    WrittenOverUnderHeldReads();
    fHeldReads = false;
    fHeldStampValid = false;
    std::erase(HoldingSessions(), this);
    // Nothing was changed in it: ending it cannot lose work, and a failure leaves nothing behind.
    if (fDb != nullptr && sqlite3_get_autocommit(fDb) == 0 &&
        sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteEngine::EndOthersHeldReads() {
    const std::vector<SqliteEngine*> holding = HoldingSessions();
    for (SqliteEngine* other : holding) {
        if (other != this && other->fDevice == fDevice && other->fInode == fInode) {
            other->EndHeldReads(); // it holds them again at its next read
        }
    }
}

void SqliteEngine::SetAutoCommit(bool on) {
    EndHeldReads();
    fAutoCommit = on;
    if (on && InTransaction()) {
        EndOthersHeldReads();
        Exec("COMMIT");
    }
}

void SqliteEngine::StartTransaction() {
    EndHeldReads();
    CheckSession();
    // Deferred, as a SQL Server transaction takes its locks: the first change is what waits for another
    // program's write lock, so a lock time-out is that statement's error.
    if (!InTransaction()) {
        Exec("BEGIN");
    }
}

void SqliteEngine::Commit() {
    EndHeldReads();
    CheckSession();
    if (InTransaction()) {
        EndOthersHeldReads();
        Exec("COMMIT");
    }
}

void SqliteEngine::Rollback() {
    EndHeldReads();
    CheckSession();
    if (InTransaction()) {
        Exec("ROLLBACK");
    }
}

const SqliteEngine::Kept* SqliteEngine::KeptStatement(const QString& sql) {
    if (sql.size() > kKeptTextMax) {
        return nullptr;
    }
    for (auto it = fKept.rbegin(); it != fKept.rend(); ++it) {
        if (it->text == sql) {
            std::rotate(it.base() - 1, it.base(), fKept.end()); // now the most recent
            return &fKept.back();
        }
    }
    return nullptr;
}

const SqliteEngine::Kept& SqliteEngine::Keep(const QString& sql, sqlite3_stmt* st) {
    if (fKept.size() == kKeptStatements) {
        sqlite3_stmt* gone = fKept.front().st;
        std::erase_if(fRecent, [gone](const Recent& r) { return r.st == gone; });
        sqlite3_finalize(gone);
        fKept.erase(fKept.begin());
    }
    fKept.push_back({sql, st, std::make_shared<Columns>()});
    return fKept.back();
}

void SqliteEngine::Remember(const QString& sql, const Kept& kept, const QList<QByteArray>& values) {
    if (fRecent.size() == kRecentTexts) {
        fRecent.erase(fRecent.begin());
    }
    fRecent.push_back({sql, kept.st, values, kept.columns});
}

// Runs one prepared statement to its end, in whatever transaction the session is in.
void SqliteEngine::Execute(sqlite3_stmt* st, const std::vector<Param>& params,
                           const QList<QByteArray>& lifted, Outcome& out, Columns* columnsOf) {
    for (qsizetype k = 0; k < lifted.size(); ++k) {
        // The name is made by hand: this runs for every value of every read.
        char name[32];
        static_assert(sizeof kLiftedPrefix == sizeof kLiftedNumberPrefix);
        std::memcpy(name, kLiftedPrefix, sizeof kLiftedPrefix - 1);
        char* const digits = name + sizeof kLiftedPrefix - 1;
        *std::to_chars(digits, name + sizeof name - 1, k + 1).ptr = '\0';
        const QByteArray& value = lifted[k];
        int index = sqlite3_bind_parameter_index(st, name);
        if (index > 0) {
            if (sqlite3_bind_text(st, index, value.constData(), static_cast<int>(value.size()),
                                  SQLITE_STATIC) != SQLITE_OK) {
                Fail();
            }
            continue;
        }
        std::memcpy(name, kLiftedNumberPrefix, sizeof kLiftedNumberPrefix - 1);
        index = sqlite3_bind_parameter_index(st, name);
        sqlite3_int64 number = 0;
        if (index > 0 &&
            (std::from_chars(value.constData(), value.constData() + value.size(), number).ec != std::errc() ||
             sqlite3_bind_int64(st, index, number) != SQLITE_OK)) {
            Fail();
        }
    }
    for (int i = 1; !params.empty() && i <= sqlite3_bind_parameter_count(st); ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (name == nullptr) {
            continue;
        }
        const QString wanted = QString::fromUtf8(name + 1);
        for (const Param& param : params) {
            if (rtl::SameText(param.Name, wanted)) {
                if (BindValue(st, i, param.Value) != SQLITE_OK) {
                    Fail();
                }
                break;
            }
        }
    }
    const bool readOnly = sqlite3_stmt_readonly(st) != 0;
    // A statement with columns that changes nothing is a read (BEGIN and COMMIT have none).
    const bool read = readOnly && sqlite3_column_count(st) > 0;
    if (fHeldReads && (!read || sqlite3_get_autocommit(fDb) != 0)) {
        EndHeldReads();
        CheckSession(false); // st may be a kept statement: closing would finalize it
    }
    if (!read) {
        EndOthersHeldReads();
    }
    if (read && fHoldReads && !fHeldReads && !InTransaction()) {
        BeginHeldReads();
    }
    if (!fAutoCommit && !readOnly && !InTransaction()) {
        Exec("BEGIN IMMEDIATE");
    }
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(fDb);
    int rc = sqlite3_step(st);
    // The first step prepares the statement again when another connection changed the schema since
    // prepare, so names, count and declared types are taken from it as it runs.
    const int columns = sqlite3_column_count(st);
    const bool keep = out.wantRows && !out.captured && columns > 0;
    std::shared_ptr<SqliteRows> rows;
    if (keep) {
        rows = std::make_shared<SqliteRows>(columns);
        const int reprepared =
            columnsOf != nullptr ? sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) : -1;
        if (columnsOf != nullptr && columnsOf->reprepared == reprepared &&
            columnsOf->names.size() == columns) {
            out.result.columns = columnsOf->names;
            out.result.index = columnsOf->index;
            rows->kinds = columnsOf->kinds;
        } else {
            auto kinds = std::make_shared<std::vector<DeclaredKind>>();
            kinds->reserve(size_t(columns));
            out.result.columns.reserve(columns);
            for (int i = 0; i < columns; ++i) {
                out.result.columns << QString::fromUtf8(sqlite3_column_name(st, i));
                kinds->push_back(KindOf(sqlite3_column_decltype(st, i)));
            }
            rows->kinds = kinds;
            if (columnsOf != nullptr) {
                out.result.index = std::make_shared<ColumnIndex>();
                *columnsOf = {reprepared, out.result.columns, std::move(kinds), out.result.index};
            }
        }
        out.result.source = rows;
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (keep) {
            rows->Add(st);
        }
    }
    if (rc != SQLITE_DONE) {
        Fail();
    }
    out.captured = out.captured || keep;
    if (!readOnly) {
        // sqlite3_changes keeps the count of an earlier statement after DDL.
        out.changed = true;
        if (sqlite3_total_changes64(fDb) != totalBefore) {
            out.affected += sqlite3_changes(fDb);
        }
    }
}

// Prepares and runs the statements of an adapted text one after the other, so that each sees what the
// ones before it did. With keepAs, the text's one statement stays prepared under that text, and is
// returned.
const SqliteEngine::Kept* SqliteEngine::RunText(const QByteArray& text, const std::vector<Param>& params,
                                                const QList<QByteArray>& lifted, Outcome& out,
                                                const QString* keepAs) {
    const Kept* kept = nullptr;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(fDb, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK) {
            Fail();
        }
        p = tail;
        if (st == nullptr) {
            continue; // blanks or a comment
        }
        if (keepAs != nullptr) {
            kept = &Keep(*keepAs, st);
            ResetGuard reset{st};
            Execute(st, params, lifted, out, kept->columns.get());
        } else {
            StatementGuard guard{st};
            Execute(st, params, lifted, out);
        }
    }
    return kept;
}

ResultSet SqliteEngine::Run(const QString& sql, const std::vector<Param>& params, bool wantRows) {
    return RunScript(sql, nullptr, params, wantRows);
}

ResultSet SqliteEngine::RunRead(const QString& sql, const sqltext::Script& read,
                                const std::vector<Param>& params, bool wantRows) {
    return RunScript(sql, &read, params, wantRows);
}

ResultSet SqliteEngine::RunScript(const QString& sql, const sqltext::Script* read,
                                  const std::vector<Param>& params, bool wantRows) {
    // A text may commit (autocommit, or a COMMIT of its own), whatever way it ends.
    struct StampAfter {
        SqliteEngine* self;
        ~StampAfter() { self->Restamp(); }
    } stampAfter{this};
    if (!fHeldReads) {
        CheckSession();
    }
    Outcome out{{}, wantRows};
    // A text seen lately runs as it ran then, without being read again.
    if (sql.size() <= kKeptTextMax) {
        for (auto it = fRecent.rbegin(); it != fRecent.rend(); ++it) {
            if (it->text == sql) {
                std::rotate(it.base() - 1, it.base(), fRecent.end());
                const Recent& recent = fRecent.back();
                ResetGuard reset{recent.st};
                Execute(recent.st, params, recent.values, out, recent.columns.get());
                out.result.rowsAffected = out.changed ? out.affected : -1;
                return std::move(out.result);
            }
        }
    }
    // Statement by statement: a batch is translated and handed over in parts of its size, never whole a
    // second time.
    std::optional<sqltext::Script> own;
    const sqltext::Script& script = read != nullptr ? *read : own.emplace(sql);
    const std::vector<sqltext::Statement>& statements = script.Statements();
    // A short text of one statement stays prepared; its values outside select lists are bound, so that
    // texts differing only in them share the statement.
    const bool keep = sql.size() <= kKeptTextMax &&
                      std::count_if(statements.begin(), statements.end(),
                                    [](const sqltext::Statement& s) { return !s.blank; }) == 1;
    // The statements of a batch (the rows of a marking) that differ only in their values share one
    // prepared statement for this run.
    const bool share = !keep && std::count_if(statements.begin(), statements.end(),
                                              [](const sqltext::Statement& s) { return !s.blank; }) > 1;
    struct Shared {
        QString text;
        sqlite3_stmt* st;
    };
    std::vector<Shared> shared;
    struct FinalizeShared {
        std::vector<Shared>& shared;
        ~FinalizeShared() {
            for (const Shared& s : shared) {
                sqlite3_finalize(s.st);
            }
        }
    } finalizeShared{shared};
    const QString now = QString::fromLatin1(kNowFunction);
    const QString prefix = QString::fromLatin1(kLiftedPrefix);
    const QString numberPrefix = share ? QString::fromLatin1(kLiftedNumberPrefix) : QString();
    // The statements of a batch often carry the same long value (a request marked on every row): it is
    // converted once.
    std::vector<std::pair<QStringView, QByteArray>> converted;
    const auto valueOf = [&converted](QStringView literal) {
        for (const auto& [text, value] : converted) {
            if (text.size() == literal.size() && (text.data() == literal.data() || text == literal)) {
                return value;
            }
        }
        QByteArray value = sqltext::LiteralValue(literal);
        if (literal.size() >= kLiftedLiteralMin) {
            converted.emplace_back(literal, value);
        }
        return value;
    };
    QByteArray pending;
    for (size_t i = 0; i < statements.size(); ++i) {
        const bool last = i + 1 == statements.size();
        if (pending.isEmpty()) {
            const sqltext::Lifted lifted =
                script.AdaptLifting(i, now, fSpid, keep, share ? 1 : kLiftedLiteralMin, prefix, numberPrefix);
            QList<QByteArray> values;
            values.reserve(qsizetype(lifted.values.size()));
            for (QStringView literal : lifted.values) {
                values << (literal.startsWith(u'\'') ? valueOf(literal) : literal.toLatin1());
            }
            if (share) {
                const auto found = std::find_if(shared.begin(), shared.end(),
                                                [&](const Shared& s) { return s.text == lifted.text; });
                if (found != shared.end()) {
                    ResetGuard reset{found->st};
                    Execute(found->st, params, values, out);
                    continue;
                }
                const QByteArray text = lifted.text.toUtf8();
                sqlite3_stmt* st = nullptr;
                const char* tail = nullptr;
                if (sqlite3_complete(text.constData()) &&
                    sqlite3_prepare_v2(fDb, text.constData(), static_cast<int>(text.size()), &st, &tail) ==
                        SQLITE_OK &&
                    st != nullptr && std::all_of(tail, text.constData() + text.size(), [](char c) {
                        return std::isspace(static_cast<unsigned char>(c)) != 0;
                    })) {
                    shared.push_back({lifted.text, st});
                    ResetGuard reset{st};
                    Execute(st, params, values, out);
                    continue;
                }
                sqlite3_finalize(st); // not one statement alone: it runs as any other text below
            }
            if (keep) {
                const Kept* kept = KeptStatement(lifted.text);
                if (kept != nullptr) {
                    ResetGuard reset{kept->st};
                    Execute(kept->st, params, values, out, kept->columns.get());
                } else {
                    kept = RunText(lifted.text.toUtf8(), params, values, out, &lifted.text);
                }
                if (kept != nullptr) {
                    Remember(sql, *kept, values);
                }
                continue;
            }
            const QByteArray text = lifted.text.toUtf8();
            if (last || sqlite3_complete(text.constData())) {
                RunText(text, params, values, out, nullptr);
                continue;
            }
        }
        pending += sqltext::AdaptTSql(statements[i].text, now, fSpid).toUtf8();
        // A trigger's body holds statements of its own: it goes to the engine whole.
        if (!last && !sqlite3_complete(pending.constData())) {
            continue;
        }
        RunText(pending, params, {}, out, nullptr);
        pending.clear();
    }
    out.result.rowsAffected = out.changed ? out.affected : -1;
    return std::move(out.result);
}

} // namespace db
