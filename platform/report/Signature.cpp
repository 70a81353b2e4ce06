/*
 * Compiles a script declaration text into a TraSignature by recursive descent over a small lexer.
 * The Lexer holds a reference to the text and keeps one lookahead token: an identifier, a
 * single-character symbol or the end. raParseSignature pulls tokens through Take, TakeSymbol and
 * the Expect helpers, and ParseType matches a type name against raTypeName. Errors are raised as
 * EReportError, most of them through Fail, which names what was expected, the token found and its
 * 1-based position.
 */
#include "platform/report/Signature.h"

#include "platform/rtl/StrUtils.h"

namespace rpt {

namespace {

// pos is the 0-based offset of the token's first character; an End token carries the text length,
// so an error at the end reports one past the last character.
struct Token {
    enum Kind { Ident, Symbol, End } kind = End;
    QString text;
    int pos = 0;
};

class Lexer {
public:
    // Reads the first token at once, so Peek is valid right after construction.
    explicit Lexer(const QString& text) : fText(text) { Advance(); }

    const Token& Peek() const { return fCurrent; }
    Token Take() {
        Token t = fCurrent;
        Advance();
        return t;
    }
    // Consumes the current token only when it is exactly the one-character symbol c; otherwise it
    // leaves the token in place and answers false, which lets callers test for optional
    // punctuation.
    bool TakeSymbol(QChar c) {
        if (fCurrent.kind == Token::Symbol && fCurrent.text == c) {
            Advance();
            return true;
        }
        return false;
    }
    // Always throws. E.g. for "function f(a String)" the lexer stands on 'String' at offset 13, so
    // the message reads "':' expected but 'String' found at position 14".
    [[noreturn]] void Fail(const QString& expected) const {
        const QString found = fCurrent.kind == Token::End ? QStringLiteral("end of text")
                                                          : QStringLiteral("'%1'").arg(fCurrent.text);
        throw EReportError(QStringLiteral("Declaration \"%1\": %2 expected but %3 found at position %4")
                               .arg(fText, expected, found)
                               .arg(fCurrent.pos + 1));
    }
    void ExpectSymbol(QChar c) {
        if (!TakeSymbol(c)) {
            Fail(QStringLiteral("'%1'").arg(c));
        }
    }
    QString ExpectIdent(const QString& what) {
        if (fCurrent.kind != Token::Ident) {
            Fail(what);
        }
        return Take().text;
    }

private:
    static bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    static bool IsIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

    // Any character with code 32 or less counts as a blank, which covers spaces, tabs and line
    // ends. An identifier starts with a letter or underscore; every other character, a digit
    // included, becomes a one-character symbol, so "2x" lexes as symbol '2' then identifier 'x'.
    void Advance() {
        while (fPos < fText.size() && fText[fPos].unicode() <= 32) {
            ++fPos;
        }
        fCurrent = Token{};
        fCurrent.pos = int(fPos);
        if (fPos >= fText.size()) {
            return;
        }
        if (IsIdentStart(fText[fPos])) {
            const qsizetype start = fPos;
            while (fPos < fText.size() && IsIdentPart(fText[fPos])) {
                ++fPos;
            }
            fCurrent.kind = Token::Ident;
            fCurrent.text = fText.mid(start, fPos - start);
            return;
        }
        fCurrent.kind = Token::Symbol;
        fCurrent.text = fText[fPos++];
    }

    // Held by reference: the lexer must not outlive the text it was built on.
    const QString& fText;
    qsizetype fPos = 0;
    Token fCurrent;
};

// Tries the four types in turn with rtl::SameText against raTypeName. A token that is not an
// identifier fails with "type name"; an unknown identifier fails with the list of the four names.
TraDataType ParseType(Lexer& lexer) {
    if (lexer.Peek().kind != Token::Ident) {
        lexer.Fail(QStringLiteral("type name"));
    }
    for (TraDataType t :
         {TraDataType::String, TraDataType::Integer, TraDataType::Double, TraDataType::Boolean}) {
        if (rtl::SameText(lexer.Peek().text, raTypeName(t))) {
            lexer.Take();
            return t;
        }
    }
    lexer.Fail(QStringLiteral("String, Integer, Double or Boolean"));
}

} // namespace

QString raTypeName(TraDataType type) {
    switch (type) {
    case TraDataType::String:
        return QStringLiteral("String");
    case TraDataType::Integer:
        return QStringLiteral("Integer");
    case TraDataType::Double:
        return QStringLiteral("Double");
    case TraDataType::Boolean:
        return QStringLiteral("Boolean");
    }
    return {};
}

TraSignature raParseSignature(const QString& text) {
    Lexer lexer(text);
    TraSignature sig;
    const QString keyword = lexer.ExpectIdent(QStringLiteral("'function' or 'procedure'"));
    if (rtl::SameText(keyword, QStringLiteral("function"))) {
        sig.IsFunction = true;
    } else if (rtl::SameText(keyword, QStringLiteral("procedure"))) {
        sig.IsFunction = false;
    } else {
        // An identifier that is neither keyword is reported here rather than through Fail, with
        // position 1 written into the message.
        throw EReportError(
            QStringLiteral(
                "Declaration \"%1\": 'function' or 'procedure' expected but '%2' found at position 1")
                .arg(text, keyword));
    }
    sig.Name = lexer.ExpectIdent(QStringLiteral("name"));

    if (lexer.TakeSymbol(QLatin1Char('('))) {
        // An empty list "()" is accepted and yields no parameters, the same as having no
        // parentheses.
        if (!lexer.TakeSymbol(QLatin1Char(')'))) {
            do {
                // names collects one comma-separated group that shares the type read after ':';
                // e.g. "b, c: Integer" pushes b then c, both Integer, keeping declaration order.
                QStringList names;
                do {
                    const QString name = lexer.ExpectIdent(QStringLiteral("parameter name"));
                    // Duplicates are checked case-insensitively, within the current group and
                    // against every earlier group, so "a: String; A: Integer" is rejected.
                    bool twice = names.contains(name, Qt::CaseInsensitive);
                    for (const auto& p : sig.Params) {
                        twice = twice || rtl::SameText(p.Name, name);
                    }
                    if (twice) {
                        throw EReportError(QStringLiteral("Declaration \"%1\": parameter '%2' declared twice")
                                               .arg(text, name));
                    }
                    names << name;
                } while (lexer.TakeSymbol(QLatin1Char(',')));
                lexer.ExpectSymbol(QLatin1Char(':'));
                const TraDataType type = ParseType(lexer);
                for (const QString& name : names) {
                    sig.Params.push_back(TraParamInfo{name, type});
                }
            } while (lexer.TakeSymbol(QLatin1Char(';')));
            lexer.ExpectSymbol(QLatin1Char(')'));
        }
    }

    // A procedure never reads a result type, so "procedure p: Integer" fails at ':' with "end of
    // text expected".
    if (sig.IsFunction) {
        lexer.ExpectSymbol(QLatin1Char(':'));
        sig.ResultType = ParseType(lexer);
    }
    // The closing ';' is optional and only one is taken; after it only blanks may follow.
    lexer.TakeSymbol(QLatin1Char(';'));
    if (lexer.Peek().kind != Token::End) {
        lexer.Fail(QStringLiteral("end of text"));
    }
    return sig;
}

} // namespace rpt
