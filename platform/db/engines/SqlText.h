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
QStringList ParamNames(QStringView sql);

// The text with each ":name" replaced by "?", and the names in the order of the markers.
struct Positional {
    QString text;
    QStringList names;
};
Positional ToPositional(QStringView sql);

// The statements of a text, each up to and with its ";" (the last one may have none); together they are
// the text. A blank one holds only blanks and comments.
struct Statement {
    QStringView text;
    bool blank;
};
std::vector<Statement> Statements(QStringView sql);

// A change statement (INSERT, UPDATE, DELETE, REPLACE) with each string literal of at least minLength
// characters replaced by the parameter prefix + 1, 2, ... and the literals' values in that order; any
// other text comes back as it is. A value that large is data, and a parser need not read it.
struct Lifted {
    QString text;
    QStringList values;
};
Lifted LiftLongLiterals(QStringView sql, qsizetype minLength, QStringView prefix);

// T-SQL as the embedded engine takes it: WITH (NOLOCK) dropped, TOP n as LIMIT n, ISNULL as IFNULL,
// current_timestamp as a call of nowFunction, @@SPID as spid, a literal holding a NUL as a concatenation
// with char(0). Each ";" ends whatever it rewrites, so a text adapted statement by statement (Statements)
// reads the same.
QString AdaptTSql(QStringView sql, const QString& nowFunction, qint64 spid);

} // namespace db::sqltext
