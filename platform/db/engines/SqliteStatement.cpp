/*
 * Owns one library statement handle and finalizes it on destruction and on move-assignment.
 * Prepare hands a new handle to an out parameter. Values are bound by position, or by name through
 * a look-up of positions, and a Run guard resets the statement and clears its values when a run
 * ends. BindValue binds Qt variant types as integers, reals or blobs; dates, date-times and every
 * other type go as text.
 */
#include "platform/db/engines/SqliteStatement.h"

#include <sqlite3.h>

#include "platform/db/StoredDateTime.h"
#include "platform/rtl/StrUtils.h"

namespace db::sqlite {

Statement::~Statement() {
    sqlite3_finalize(fSt);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(fSt);
        fSt = std::exchange(other.fSt, nullptr);
    }
    return *this;
}

int Statement::Prepare(sqlite3* db, const QByteArray& text, Statement& out, const char** tail) {
    return Prepare(db, text.constData(), text.constData() + text.size(), out, tail);
}

int Statement::Prepare(sqlite3* db, const char* text, const char* end, Statement& out, const char** tail) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db, text, static_cast<int>(end - text), &st, tail);
    // The old statement of out is finalized first, and out takes st even when prepare failed; st
    // is then null, so out ends up empty.
    out = Statement();
    out.fSt = st;
    return rc;
}

int Statement::BindText(int position, const QByteArray& utf8) const {
    return sqlite3_bind_text(fSt, position, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
}

int Statement::BindValue(int position, const QVariant& v) const {
    // A null or invalid variant binds SQL NULL.
    if (v.isNull() || !v.isValid()) {
        return sqlite3_bind_null(fSt, position);
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(fSt, position, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(fSt, position, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        // SQLITE_TRANSIENT makes the library copy the bytes, as the local array dies when this
        // returns.
        return sqlite3_bind_blob(fSt, position, bytes.constData(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT);
    }
    default:
        break;
    }
    // A date-time is written as StoredDateTimeText writes it, a date as yyyy-MM-dd, and any other
    // type as its toString text.
    QString text;
    if (v.typeId() == QMetaType::QDateTime) {
        text = StoredDateTimeText(v.toDateTime());
    } else if (v.typeId() == QMetaType::QDate) {
        text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    } else {
        text = v.toString();
    }
    const QByteArray utf8 = text.toUtf8();
    // Transient for the same reason as the blob: utf8 is local.
    return sqlite3_bind_text(fSt, position, utf8.constData(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT);
}

int Statement::BindByName(const std::vector<Param>& params) const {
    // Nothing is looked up when params is empty. The parameter count is asked again on each pass.
    for (int i = 1; !params.empty() && i <= sqlite3_bind_parameter_count(fSt); ++i) {
        const char* name = sqlite3_bind_parameter_name(fSt, i);
        // Parameters without a name are left unbound here.
        if (name == nullptr) {
            continue;
        }
        // Skips the name's leading prefix character, so ":id" is compared as "id".
        const QString wanted = QString::fromUtf8(name + 1);
        for (const Param& param : params) {
            if (rtl::SameText(param.Name, wanted)) {
                // The first failed bind returns its code, and later parameters are then left
                // unbound.
                if (const int rc = BindValue(i, param.Value); rc != SQLITE_OK) {
                    return rc;
                }
                // Only the first param of a matching name is used; any later duplicate is ignored.
                break;
            }
        }
    }
    return SQLITE_OK;
}

Statement::Run::~Run() {
    // The reset comes before the clear, so the next run starts from the first row with no values
    // left from this one.
    sqlite3_reset(fSt);
    sqlite3_clear_bindings(fSt);
}

} // namespace db::sqlite
