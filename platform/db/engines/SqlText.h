#pragma once

// Reading T-SQL text: string literals, bracketed and quoted names and comments are opaque, so
// parameter markers and rewrites only touch the code between them.

#include <QString>
#include <QStringList>
#include <span>
#include <vector>

namespace db::sqltext {

// The text with each ":name" replaced by "?", and the names in the order of the markers.
struct Positional {
    QString text;
    QStringList names;
};
Positional ToPositional(QStringView sql);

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
struct Token {
    TokenKind kind;
    qsizetype start;
    qsizetype length;
};

// A statement of a text, up to and with its ";" (the last one may have none); together they are the
// text. A blank one holds only blanks and comments.
struct Statement {
    QStringView text;
    bool blank;
};

// A text read once for all that is asked of it: its parameters, its statements and their tokens (a batch
// with a long value in every statement is read once). The text must outlive it.
class Script {
public:
    explicit Script(QStringView sql);
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    QStringView Text() const { return fSql; }
    // Names of the ":name" parameters in order of first appearance (compared without regard to case).
    QStringList ParamNames() const;
    const std::vector<Statement>& Statements() const { return fStatements; }
    // The tokens of statement i, places in Text().
    std::span<const Token> Tokens(size_t statement) const {
        return std::span<const Token>(fTokens).subspan(fFirst[statement],
                                                       fFirst[statement + 1] - fFirst[statement]);
    }

private:
    QStringView fSql;
    std::vector<Token> fTokens;
    // Statement i holds the tokens from fFirst[i] up to fFirst[i + 1].
    std::vector<size_t> fFirst;
    std::vector<Statement> fStatements;
};

// What a text does, in words that hold none of its values: each run of statements of one kind on one table
// as its kind and table ("UPDATE SvrVIPTrig"), with the whole numbers that their WHERE compares its first
// column with ("UPDATE SvrVIPTrig (RecID 1, 2, 3)"); at most maxChars characters.
QString Summary(QStringView sql, qsizetype maxChars = 200);

} // namespace db::sqltext
