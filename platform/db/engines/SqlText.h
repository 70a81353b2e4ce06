#pragma once

// Reading T-SQL text: string literals, bracketed and quoted names and comments are opaque, so
// parameter markers and rewrites only touch the code between them.

#include <QString>
#include <QStringList>
#include <vector>

namespace db::sqltext {

enum class TokenKind { Word, Number, Param, Space, Punct, Literal, Bracket, Quoted, Comment };

struct Token {
    TokenKind kind;
    QString text; // for Param the name without the colon
};

std::vector<Token> Tokenize(const QString& sql);
QString Join(const std::vector<Token>& tokens);

// Names of the ":name" parameters in order of first appearance (compared without regard to case).
QStringList ParamNames(const QString& sql);

// The text with each ":name" replaced by "?", and the names in the order of the markers.
struct Positional {
    QString text;
    QStringList names;
};
Positional ToPositional(const QString& sql);

// T-SQL as the embedded engine takes it: WITH (NOLOCK) dropped, TOP n as LIMIT n, ISNULL as IFNULL,
// current_timestamp as a call of nowFunction, @@SPID as spid, a literal holding a NUL as a concatenation
// with char(0).
QString AdaptTSql(const QString& sql, const QString& nowFunction, qint64 spid);

} // namespace db::sqltext
