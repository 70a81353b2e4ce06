#pragma once

// Reading T-SQL text: string literals, bracketed and quoted names and comments are opaque, so
// parameter markers and rewrites only touch the code between them.

#include <QString>
#include <QStringList>
#include <vector>

namespace db::sqltext {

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

// T-SQL as the embedded engine takes it: WITH (NOLOCK) dropped, TOP n as LIMIT n, ISNULL as IFNULL,
// current_timestamp as a call of nowFunction, @@SPID as spid, a literal holding a NUL as a concatenation
// with char(0). Each ";" ends whatever it rewrites, so a text adapted statement by statement (Statements)
// reads the same.
QString AdaptTSql(QStringView sql, const QString& nowFunction, qint64 spid);

// One statement adapted as AdaptTSql does, with some string literals taken out as named parameters
// (prefix + 1, 2, ...), so that texts differing only in those values are one statement to the engine:
// - of a SELECT, with selectValues, every literal that is a value: one inside a select list names its
//   column and stays;
// - of a change statement (INSERT, UPDATE, DELETE, REPLACE), every literal of at least longMin
//   characters (0: none): a value that large is data, and a parser need not read it.
// - of a change statement, with numberPrefix, every whole number of up to 18 digits that follows "=" (a
//   key or a value), as numberPrefix + its place: the rows of a batch that differ only in such values
//   share one statement.
// An unterminated literal stays for the parser to refuse. Each value is the literal as written, quotes
// and doubled quotes included (see LiteralValue), or the number's digits, a view into sql.
struct Lifted {
    QString text;
    std::vector<QStringView> values;
};
Lifted AdaptLifting(QStringView sql, const QString& nowFunction, qint64 spid, bool selectValues,
                    qsizetype longMin, QStringView prefix, QStringView numberPrefix = {});

// The text that a literal as written stands for, in UTF-8.
QByteArray LiteralValue(QStringView literal);

namespace detail {
// Blob: x'41', a value of its own rather than a word and a text.
enum class TokenKind : unsigned char {
    Word,
    Number,
    Param,
    Space,
    Punct,
    Literal,
    Blob,
    Bracket,
    Quoted,
    Comment
};
// A token as a place in the text. A parameter's place is its name, after the colon.
struct Span {
    TokenKind kind;
    qsizetype start;
    qsizetype length;
};
} // namespace detail

// A text read once for all that is asked of it: its parameters, its statements and each statement
// adapted give what ParamNames, Statements and AdaptLifting give, without reading the text again (a
// batch with a long value in every statement is read once, not three times). The text must outlive it.
class Script {
public:
    explicit Script(QStringView sql);
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    QStringView Text() const { return fSql; }
    QStringList ParamNames() const;
    const std::vector<Statement>& Statements() const { return fStatements; }
    Lifted AdaptLifting(size_t statement, const QString& nowFunction, qint64 spid, bool selectValues,
                        qsizetype longMin, QStringView prefix, QStringView numberPrefix = {}) const;

private:
    QStringView fSql;
    std::vector<detail::Span> fTokens;
    // Statement i holds the tokens from fFirst[i] up to fFirst[i + 1].
    std::vector<size_t> fFirst;
    std::vector<Statement> fStatements;
};

} // namespace db::sqltext
