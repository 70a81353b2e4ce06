#include "platform/db/engines/TSqlAdapter.h"

#include <algorithm>
#include <cstring>

namespace db::tsql {

namespace {

using sqltext::Token;
using sqltext::TokenKind;

// SQLite's prepare ends the statement at a NUL byte, so a literal holding one goes as a concatenation
// with char(0): the text is stored whole.
void AppendNulSafeLiteral(QString& out, QStringView literal) {
    if (!literal.contains(QChar(0))) {
        out += literal;
        return;
    }
    QString safe = literal.toString();
    safe.replace(QChar(0), QStringLiteral("'||char(0)||'"));
    out += QLatin1Char('(') + safe + QLatin1Char(')');
}

// A parameter of SQLite's: "?", "?NNN", or a name after ":", "@", "#" or "$". @@SPID is no parameter: it
// is written as a number.
bool IsMarker(QStringView sql, const Token& t) {
    switch (t.kind) {
    case TokenKind::Param:
        return true;
    case TokenKind::Punct:
        return sql[t.start] == u'?' || sql[t.start] == u':' || sql[t.start] == u'$';
    case TokenKind::Word:
        return (sql[t.start] == u'@' || sql[t.start] == u'#') &&
               sql.sliced(t.start, t.length).compare(QLatin1StringView("@@SPID"), Qt::CaseInsensitive) != 0;
    default:
        return false;
    }
}

} // namespace

namespace {

// One statement's adaptation: its tokens in order, each kept as it is, dropped, rewritten or lifted out by
// the step that is its own. Tokens kept as they are gather into runs of the text, each appended in one
// piece.
class Adapter {
public:
    Adapter(const sqltext::Script& script, size_t statement, QLatin1StringView nowFunction, qint64 spid,
            Lifting lifting);
    Adapted Run();

private:
    // What may be lifted, by the statement's first word.
    void ChooseLifting(Lifting lifting);
    // Each step takes the token at i; true when it has dealt with it (and with those up to i).
    bool Parameter(qsizetype i);
    bool StringLiteral(qsizetype i);
    bool NoLockHint(qsizetype& i);
    bool Bracket(qsizetype i);
    bool TopAsLimit(qsizetype& i);
    bool FunctionOrName(qsizetype i);
    void EndSelectListAt(qsizetype i);

    QStringView Text(const Token& t) const { return fSql.sliced(t.start, t.length); }
    // Every word is held against a dozen keywords: the length settles most of them.
    bool IsWord(const Token& t, const char* word) const {
        const QLatin1StringView keyword(word);
        return t.kind == TokenKind::Word && t.length == keyword.size() &&
               Text(t).compare(keyword, Qt::CaseInsensitive) == 0;
    }
    bool IsPunct(const Token& t, char c) const {
        return t.kind == TokenKind::Punct && fSql[t.start] == QLatin1Char(c);
    }
    // Next token that is neither blank nor comment, or the count.
    qsizetype Next(qsizetype i) const;
    const Token& At(qsizetype i) const;
    bool IsCount(qsizetype i) const {
        return At(i).kind == TokenKind::Number || At(i).kind == TokenKind::Param;
    }
    QString CountText(qsizetype i) const {
        return At(i).kind == TokenKind::Param ? QLatin1Char(':') + Text(At(i)).toString()
                                              : Text(At(i)).toString();
    }

    void Keep(qsizetype start, qsizetype length);
    void Flush();
    // Writes " LIMIT n" for the TOP n of each select from depth fromDepth on, and forgets them.
    void CloseLimits(int fromDepth);
    void CloseSelectLists(int fromDepth);

    const QStringView fSql;
    const Token* const fIn;
    const qsizetype fCount;
    const QLatin1StringView fNowFunction;
    const qint64 fSpid;
    bool fLiftSelectValues = false;
    qsizetype fLiftChangeLiteralsFrom = -1; // -1: none
    Adapted fLifted;
    QString& fOut = fLifted.text;
    qsizetype fRunStart = 0;
    qsizetype fRunEnd = -1;
    struct Limit {
        int depth;
        QString count;
    };
    std::vector<Limit> fLimits;
    // Depths of the select lists open at this point, innermost last.
    std::vector<int> fSelectLists;
    int fDepth = 0;
};

Adapter::Adapter(const sqltext::Script& script, size_t statement, QLatin1StringView nowFunction, qint64 spid,
                 Lifting lifting)
    : fSql(script.Text()), fIn(script.Tokens(statement).data()),
      fCount(qsizetype(script.Tokens(statement).size())), fNowFunction(nowFunction), fSpid(spid) {
    ChooseLifting(lifting);
    const qsizetype size = fCount == 0 ? 0 : fIn[fCount - 1].start + fIn[fCount - 1].length - fIn[0].start;
    fOut.reserve(std::min<qsizetype>(size + 16, 4096));
}

void Adapter::ChooseLifting(Lifting lifting) {
    const bool own = (lifting.selectValues || lifting.longMin > 0) &&
                     std::any_of(fIn, fIn + fCount, [&](const Token& t) { return IsMarker(fSql, t); });
    if (own) {
        return;
    }
    const Token& verb = At(Next(-1));
    fLiftSelectValues = lifting.selectValues && IsWord(verb, "SELECT");
    if (lifting.longMin > 0) {
        for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
            if (IsWord(verb, word)) {
                fLiftChangeLiteralsFrom = lifting.longMin;
            }
        }
    }
}

qsizetype Adapter::Next(qsizetype i) const {
    for (++i; i < fCount; ++i) {
        if (fIn[i].kind != TokenKind::Space && fIn[i].kind != TokenKind::Comment) {
            break;
        }
    }
    return i;
}

const Token& Adapter::At(qsizetype i) const {
    static const Token none{TokenKind::Space, 0, 0};
    return i < fCount ? fIn[i] : none;
}

void Adapter::Keep(qsizetype start, qsizetype length) {
    if (fRunEnd != start) {
        Flush();
        fRunStart = start;
        fRunEnd = start;
    }
    fRunEnd += length;
}

void Adapter::Flush() {
    if (fRunEnd > fRunStart) {
        fOut += fSql.sliced(fRunStart, fRunEnd - fRunStart);
    }
    fRunEnd = -1;
}

void Adapter::CloseLimits(int fromDepth) {
    while (!fLimits.empty() && fLimits.back().depth >= fromDepth) {
        Flush();
        fOut += QStringLiteral(" LIMIT ") + fLimits.back().count;
        fLimits.pop_back();
    }
}

void Adapter::CloseSelectLists(int fromDepth) {
    while (!fSelectLists.empty() && fSelectLists.back() >= fromDepth) {
        fSelectLists.pop_back();
    }
}

Adapted Adapter::Run() {
    for (qsizetype i = 0; i < fCount; ++i) {
        const Token& t = fIn[i];
        if (Parameter(i) || StringLiteral(i)) {
            continue;
        }
        if (t.kind != TokenKind::Word && t.kind != TokenKind::Punct) {
            Keep(t.start, t.length);
            continue;
        }
        EndSelectListAt(i);
        if (NoLockHint(i) || Bracket(i) || TopAsLimit(i) || FunctionOrName(i)) {
            continue;
        }
        Keep(t.start, t.length);
    }
    Flush();
    CloseLimits(0);
    return std::move(fLifted);
}

bool Adapter::Parameter(qsizetype i) {
    const Token& t = fIn[i];
    if (t.kind != TokenKind::Param) {
        return false;
    }
    Keep(t.start - 1, t.length + 1); // with its colon
    return true;
}

// A literal goes as it is, as a parameter of the engine's (lifted), or NUL-safe.
bool Adapter::StringLiteral(qsizetype i) {
    const Token& t = fIn[i];
    if (t.kind != TokenKind::Literal) {
        return false;
    }
    // A literal ends with an odd run of quotes after its opening one.
    qsizetype quotes = 0;
    for (qsizetype k = t.start + t.length - 1; k > t.start && fSql[k] == u'\''; --k) {
        ++quotes;
    }
    const bool terminated = quotes % 2 == 1;
    const bool lift = terminated && ((fLiftSelectValues && fSelectLists.empty()) ||
                                     (fLiftChangeLiteralsFrom > 0 && t.length >= fLiftChangeLiteralsFrom));
    if (lift) {
        fLifted.values.push_back(Text(t));
        Flush();
        fOut += QLatin1Char('?');
        fOut += QString::number(fLifted.values.size());
        // A word or number right after the literal is a token of its own, not more of the number.
        if (i + 1 < fCount && (fIn[i + 1].kind == TokenKind::Word || fIn[i + 1].kind == TokenKind::Number ||
                               fIn[i + 1].kind == TokenKind::Blob)) {
            fOut += QLatin1Char(' ');
        }
    } else if (!Text(t).contains(QChar(0))) {
        Keep(t.start, t.length);
    } else {
        Flush();
        AppendNulSafeLiteral(fOut, Text(t));
    }
    return true;
}

// A select list ends at the first clause word at its own depth.
void Adapter::EndSelectListAt(qsizetype i) {
    const Token& t = fIn[i];
    if (t.kind != TokenKind::Word || fSelectLists.empty() || fSelectLists.back() != fDepth) {
        return;
    }
    for (const char* word : {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "EXCEPT",
                             "INTERSECT", "WINDOW", "INTO"}) {
        if (IsWord(t, word)) {
            fSelectLists.pop_back();
            return;
        }
    }
}

// "WITH (NOLOCK)" and "(NOLOCK)" are dropped.
bool Adapter::NoLockHint(qsizetype& i) {
    const Token& t = fIn[i];
    qsizetype open = i;
    if (IsWord(t, "WITH")) {
        open = Next(i);
    } else if (!IsPunct(t, '(')) {
        return false;
    }
    const qsizetype hint = Next(open), close = Next(hint);
    if (!IsPunct(At(open), '(') || !IsWord(At(hint), "NOLOCK") || !IsPunct(At(close), ')')) {
        return false;
    }
    i = close;
    return true;
}

// Depth of parentheses, and what a ")" or ";" closes: the TOP n and the select lists inside.
bool Adapter::Bracket(qsizetype i) {
    const Token& t = fIn[i];
    if (IsPunct(t, '(')) {
        ++fDepth;
    } else if (IsPunct(t, ')')) {
        CloseLimits(fDepth);
        CloseSelectLists(fDepth);
        fDepth = std::max(0, fDepth - 1);
    } else if (IsPunct(t, ';')) {
        CloseLimits(0);
        CloseSelectLists(0);
        fDepth = 0;
    }
    return false; // the token itself is kept
}

// SELECT [DISTINCT | ALL] TOP n / TOP (n): the TOP goes, and LIMIT n comes where the select ends.
bool Adapter::TopAsLimit(qsizetype& i) {
    const Token& t = fIn[i];
    if (!IsWord(t, "SELECT")) {
        return false;
    }
    fSelectLists.push_back(fDepth);
    qsizetype top = Next(i);
    if (IsWord(At(top), "DISTINCT") || IsWord(At(top), "ALL")) {
        top = Next(top);
    }
    if (!IsWord(At(top), "TOP")) {
        return false;
    }
    qsizetype value = Next(top), end = -1;
    if (IsPunct(At(value), '(')) {
        value = Next(value);
        if (IsCount(value) && IsPunct(At(Next(value)), ')')) {
            end = Next(value);
        }
    } else if (IsCount(value)) {
        end = value;
    }
    if (end < 0) {
        return false;
    }
    Keep(t.start, t.length);
    for (qsizetype k = i + 1; k < top; ++k) {
        Keep(fIn[k].start, fIn[k].length);
    }
    fLimits.push_back({fDepth, CountText(value)});
    i = end;
    return true;
}

// ISNULL( as IFNULL(, CURRENT_TIMESTAMP as the now function, @@SPID as the session's number, N'...' as
// '...'.
bool Adapter::FunctionOrName(qsizetype i) {
    const Token& t = fIn[i];
    if (IsWord(t, "ISNULL") && IsPunct(At(Next(i)), '(')) {
        Flush();
        fOut += QStringLiteral("IFNULL");
    } else if (IsWord(t, "CURRENT_TIMESTAMP")) {
        Flush();
        fOut += fNowFunction;
        fOut += QLatin1StringView("()");
    } else if (IsWord(t, "@@SPID")) {
        Flush();
        fOut += QString::number(fSpid);
    } else if (!(IsWord(t, "N") && i + 1 < fCount && fIn[i + 1].kind == TokenKind::Literal)) {
        return false;
    }
    return true;
}

} // namespace

Adapted Adapt(const sqltext::Script& script, size_t statement, QLatin1StringView nowFunction, qint64 spid,
              Lifting lifting) {
    return Adapter(script, statement, nowFunction, spid, lifting).Run();
}

QByteArray LiteralValue(QStringView literal) {
    QByteArray value = literal.sliced(1, literal.size() - 2).toUtf8();
    // A quote inside the literal is always doubled: each pair becomes one, and the runs between pairs
    // move down in one piece.
    char* const data = value.data();
    const qsizetype n = value.size();
    const auto quoteFrom = [&](qsizetype from) {
        const void* q = std::memchr(data + from, '\'', size_t(n - from));
        return q == nullptr ? n : static_cast<const char*>(q) - data;
    };
    qsizetype from = quoteFrom(0);
    qsizetype to = from;
    while (from < n) {
        data[to++] = '\'';
        from += from + 1 < n && data[from + 1] == '\'' ? 2 : 1;
        const qsizetype next = from < n ? quoteFrom(from) : n;
        std::memmove(data + to, data + from, size_t(next - from));
        to += next - from;
        from = next;
    }
    value.truncate(to);
    return value;
}

} // namespace db::tsql
