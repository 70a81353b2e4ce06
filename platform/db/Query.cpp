/*
 * Ties a statement text to a connection's list of queries and derives its parameters from the
 * text. It runs the text through the connection's engine inside a RunningStatement and the
 * connection's Guarded call, and keeps the whole result for a forward cursor. Open and Execute
 * both go through Run, which closes first. Take then stores either fetched rows or the engine's
 * RowSource, and each field is built on request from whichever is held. A parameter's value
 * survives a text change when a parameter of the same name, compared as SameText, is still
 * present.
 */
#include "platform/db/Query.h"

#include <functional>

#include "platform/db/LockWait.h"
#include "platform/db/SqlTrace.h"
#include "platform/db/engines/Engine.h"
#include "platform/db/engines/SqlText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace db {

Query::Query(Connection* connection) {
    SetConnection(connection);
}

Query::~Query() {
    SetConnection(nullptr);
}

// Close runs before the old connection is left, so no rows outlive the move; a null connection
// only detaches, as the destructor does.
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
    return SQL.size() == 1 ? SQL.front() : SQL.join(rtl::kLineBreak);
}

QString Query::Label() const {
    return Name.isEmpty() ? QStringLiteral("Query") : Name;
}

void Query::SyncParams(const QString& text, std::optional<sqltext::Script>* read) {
    // Longer texts (a batch of statements) are scanned again rather than held.
    constexpr qsizetype kKeptTextMax = 65536;
    // The rescan is skipped only when the last scan kept its text and ParamCheck is unchanged; a
    // text longer than kKeptTextMax is scanned every time.
    if (fParamsKnown && fParamCheckUsed == ParamCheck && text == fParamText) {
        return;
    }
    std::vector<Param> params;
    // A text without a colon has no parameter to look for.
    if (ParamCheck && text.contains(QLatin1Char(':'))) {
        // With read, the scan stays in *read so that Run can hand it to the engine through
        // RunRead; without it, the scanned script is dropped.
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
    // Example: a 70000-character batch leaves fParamsKnown false and fParamText empty, so the next
    // ParamByName scans it anew.
    fParamsKnown = text.size() <= kKeptTextMax;
    fParamText = fParamsKnown ? text : QString();
    fParamCheckUsed = ParamCheck;
}

Param& Query::ParamByName(const QString& name) {
    // The text is rescanned first, so a parameter just added to SQL is found before any run.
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

void Query::Take(ResultSet&& result, const QString& text) {
    fColumns = std::move(result.columns);
    fRows = std::move(result.rows);
    fSource = std::move(result.source);
    // The row count comes from the RowSource when the engine handed one over, else from the
    // fetched rows; a result without columns leaves the query inactive with an empty fOpenText.
    fRowCount = fSource ? fSource->Count() : int(fRows.size());
    fRow = 0;
    fActive = !fColumns.isEmpty();
    fOpenText = fActive ? text : QString();
}

ResultSet Query::Run(const QString& text, TConnLostCause cause) {
    Close();
    RequireConnection();
    // A text read here for its parameters is not read again by the engine.
    std::optional<sqltext::Script> read;
    SyncParams(text, &read);
    ResultSet result;
    sqltrace::Statement(text, fParams);
    // The lambda writes into result by reference, so whatever run Guarded performs is what Run
    // returns.
    const auto run = [&] {
        result = read ? fConnection->fEngine->RunRead(text, *read, fParams, true)
                      : fConnection->fEngine->Run(text, fParams, true);
    };
    // Declared before Guarded so that a lock-wait report knows this connection and text for the
    // whole run; it is unwound when Run leaves, by return or by throw.
    const RunningStatement running(*fConnection, text);
    fConnection->Guarded(cause, std::ref(run)); // a reference is held without an allocation
    return result;
}

void Query::Open() {
    const QString text = SQLText();
    if (fActive && text == fOpenText) {
        return; // opening an open query does nothing, as long as its text is the same
    }
    // Unlike Execute, Open marks the query active and records its text even when the result has no
    // columns, so a repeated Open of the same text is skipped.
    Take(Run(text, clOpen), text);
    fActive = true;
    fOpenText = text;
}

void Query::Execute() {
    const QString text = SQLText();
    ResultSet result = Run(text, clExecute);
    // An engine's -1, meaning the count is unknown, is stored as 0.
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

// Next stops at fRowCount, so Eof holds after the last row and further calls change nothing.
void Query::Next() {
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

template <class View> Field Query::FieldAt(int i, View name) const {
    if (i < 0) {
        throw rtl::EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    // Past the last row of an active result, a known field still resolves but reads as null.
    if (Eof()) {
        return Field(fColumns[i], QVariant());
    }
    // With a RowSource, the Field shares it and converts the cell when read; otherwise the Field
    // gets a copy of the fetched QVariant.
    return fSource ? Field(fColumns[i], fSource, fRow, i) : Field(fColumns[i], fRows[fRow][i]);
}

Field Query::FieldByName(const QString& name) const {
    return FieldAt(IndexOf(QStringView(name)), name);
}

Field Query::FieldByName(QLatin1StringView name) const {
    return FieldAt(IndexOf(name), name);
}

bool Query::FindField(const QString& name) const {
    return IndexOf(QStringView(name)) >= 0;
}

} // namespace db
