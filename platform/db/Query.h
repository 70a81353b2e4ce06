#pragma once

// A statement text on a connection: its parameters by name, and the rows it gave, every one fetched.

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Param.h"

namespace db {

namespace sqltext {
class Script;
}

class RowSource;
struct ResultSet;

class Query {
public:
    explicit Query(Connection* connection = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    QString Name; // for messages
    void SetConnection(Connection* connection);
    Connection* GetConnection() const { return fConnection; }

    // Statement text as lines; the text is the lines joined by CR LF.
    QStringList SQL;
    QString SQLText() const;

    // When false, ":name" in the text is not taken as a parameter.
    bool ParamCheck = true;

    Param& ParamByName(const QString& name);

    void Open(); // runs the statement and fetches every row
    void Close();
    bool Active() const { return fActive; }
    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const;
    // Runs the whole text as one batch (every statement of it).
    void Execute();
    // Rows affected by the last Execute, where the engine tells.
    int RowsAffected() const { return fRowsAffected; }

    int FieldCount() const;
    QString FieldName(int index) const;
    // Raises rtl::EDatabaseError when the result has no such field (the first of equal names wins). Names
    // compare as SameText does, A to Z without regard to case.
    Field FieldByName(const QString& name) const;
    Field FieldByName(QLatin1StringView name) const;
    bool FindField(const QString& name) const;

private:
    friend class Connection;
    QString Label() const;
    void RequireConnection() const;
    void SyncParams() { SyncParams(SQLText(), nullptr); }
    // With read, a text that must be read for its parameters is read into it, for the engine to take up
    // (it views text).
    void SyncParams(const QString& text, std::optional<sqltext::Script>* read);
    template <class View> int IndexOf(View name) const;
    template <class View> Field FieldAt(int index, View name) const;
    // Closes, then runs text (Open's and Execute's common part).
    ResultSet Run(const QString& text, TConnLostCause cause);
    void Take(ResultSet&& result, const QString& text);

    Connection* fConnection = nullptr;
    // The text and the check setting fParams were taken from; a long text is not held for this.
    QString fParamText;
    bool fParamCheckUsed = false;
    bool fParamsKnown = false;
    QString fOpenText;
    std::vector<Param> fParams;
    QStringList fColumns;
    std::vector<std::vector<QVariant>> fRows;
    std::shared_ptr<const RowSource> fSource; // the rows, where the engine hands them over unread
    int fRowCount = 0;
    int fRow = 0;
    bool fActive = false;
    int fRowsAffected = 0;
};

} // namespace db
