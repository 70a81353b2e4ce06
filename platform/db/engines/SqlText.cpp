#include "platform/db/engines/SqlText.h"

#include <algorithm>
#include <cstring>

namespace db::sqltext {

namespace {

using detail::Span;
using detail::TokenKind;

bool IsWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}
bool IsWordPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// End (exclusive) of a delimited run that starts at i with open and ends with close; a doubled close
// stands for one character. An unterminated run takes the rest of the text.
qsizetype DelimitedEnd(QStringView s, qsizetype i, QChar close) {
    qsizetype j = i + 1;
    for (;;) {
        j = s.indexOf(close, j);
        if (j < 0) {
            return s.size();
        }
        if (j + 1 < s.size() && s[j + 1] == close) {
            j += 2;
            continue;
        }
        return j + 1;
    }
}

// Calls onToken for each token of s in order.
template <class F> void Scan(QStringView s, F&& onToken) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto push = [&](TokenKind kind, qsizetype end) {
        onToken(Span{kind, i, end - i});
        i = end;
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if (c == u'\'') {
            push(TokenKind::Literal, DelimitedEnd(s, i, u'\''));
        } else if (c == u'[') {
            push(TokenKind::Bracket, DelimitedEnd(s, i, u']'));
        } else if (c == u'"') {
            push(TokenKind::Quoted, DelimitedEnd(s, i, u'"'));
        } else if (c == u'-' && next == u'-') {
            qsizetype j = i;
            while (j < n && s[j] != u'\n' && s[j] != u'\r') {
                ++j;
            }
            push(TokenKind::Comment, j);
        } else if (c == u'/' && next == u'*') {
            const qsizetype j = s.indexOf(QLatin1StringView("*/"), i + 2);
            push(TokenKind::Comment, j < 0 ? n : j + 2);
        } else if (c == u':' && (next.isLetter() || next == u'_') && (i == 0 || s[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_')) {
                ++j;
            }
            onToken(Span{TokenKind::Param, i + 1, j - i - 1});
            i = j;
        } else if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && s[j].isSpace()) {
                ++j;
            }
            push(TokenKind::Space, j);
        } else if ((c == u'x' || c == u'X') && next == u'\'') {
            push(TokenKind::Blob, DelimitedEnd(s, i + 1, u'\''));
        } else if (IsWordStart(c)) {
            qsizetype j = i;
            while (j < n && IsWordPart(s[j])) {
                ++j;
            }
            push(TokenKind::Word, j);
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'.')) {
                ++j;
            }
            push(TokenKind::Number, j);
        } else {
            push(TokenKind::Punct, i + 1);
        }
    }
}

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

// The room of the last text's tokens, for the next one: a text is read for nearly every statement that
// is not kept. A long text's room is not held after it.
thread_local std::vector<Span> tSpareTokens;
constexpr size_t kSpareTokensMax = 4096;

std::vector<Span> TakeSpareTokens() {
    std::vector<Span> tokens;
    tokens.swap(tSpareTokens);
    tokens.clear();
    return tokens;
}

void GiveBackTokens(std::vector<Span>& tokens) {
    if (tokens.capacity() <= kSpareTokensMax && tokens.capacity() > tSpareTokens.capacity()) {
        tokens.swap(tSpareTokens);
    }
}

} // namespace

QStringList ParamNames(QStringView sql) {
    return Script(sql).ParamNames();
}

Positional ToPositional(QStringView sql) {
    Positional result;
    Scan(sql, [&](const Span& t) {
        if (t.kind == TokenKind::Param) {
            result.text += QLatin1Char('?');
            result.names << sql.sliced(t.start, t.length).toString();
        } else {
            result.text += sql.sliced(t.start, t.length);
        }
    });
    return result;
}

std::vector<Statement> Statements(QStringView sql) {
    return Script(sql).Statements();
}

QString AdaptTSql(QStringView sql, const QString& nowFunction, qint64 spid) {
    return AdaptLifting(sql, nowFunction, spid, false, 0, {}, {}).text;
}

namespace {

// AdaptLifting of the statement whose tokens (places in sql) are in[0] to in[count - 1].
Lifted AdaptTokens(QStringView sql, const Span* in, qsizetype count, const QString& nowFunction, qint64 spid,
                   bool selectValues, qsizetype longMin, QStringView prefix, QStringView numberPrefix) {
    const auto text = [&](const Span& t) { return sql.sliced(t.start, t.length); };
    // Every word is held against a dozen keywords: the length settles most of them.
    const auto isWord = [&](const Span& t, const char* word) {
        const QLatin1StringView keyword(word);
        return t.kind == TokenKind::Word && t.length == keyword.size() &&
               text(t).compare(keyword, Qt::CaseInsensitive) == 0;
    };
    const auto isPunct = [&](const Span& t, char c) {
        return t.kind == TokenKind::Punct && sql[t.start] == QLatin1Char(c);
    };
    // Next token that is neither blank nor comment, or count.
    auto next = [&](qsizetype i) {
        for (++i; i < count; ++i) {
            if (in[i].kind != TokenKind::Space && in[i].kind != TokenKind::Comment) {
                break;
            }
        }
        return i;
    };
    auto at = [&](qsizetype i) -> const Span& {
        static const Span none{TokenKind::Space, 0, 0};
        return i < count ? in[i] : none;
    };
    auto isCount = [&](qsizetype i) {
        return at(i).kind == TokenKind::Number || at(i).kind == TokenKind::Param;
    };
    auto countText = [&](qsizetype i) {
        return at(i).kind == TokenKind::Param ? QLatin1Char(':') + text(at(i)).toString()
                                              : text(at(i)).toString();
    };

    // What may be lifted, by the statement's first word.
    const Span& verb = at(next(-1));
    const bool isSelect = selectValues && isWord(verb, "SELECT");
    bool isChange = false;
    for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
        isChange = isChange || (longMin > 0 && isWord(verb, word));
    }
    // A literal ends with an odd run of quotes after its opening one.
    const auto terminated = [&](const Span& t) {
        qsizetype quotes = 0;
        for (qsizetype i = t.start + t.length - 1; i > t.start && sql[i] == u'\''; --i) {
            ++quotes;
        }
        return quotes % 2 == 1;
    };

    Lifted lifted;
    QString& out = lifted.text;
    const qsizetype size = count == 0 ? 0 : in[count - 1].start + in[count - 1].length - in[0].start;
    out.reserve(std::min<qsizetype>(size + 16, 4096));
    // Tokens that go out as they are gather into runs of the text, each appended in one piece.
    qsizetype runStart = 0;
    qsizetype runEnd = -1;
    const auto flush = [&] {
        if (runEnd > runStart) {
            out += sql.sliced(runStart, runEnd - runStart);
        }
        runEnd = -1;
    };
    const auto keep = [&](qsizetype start, qsizetype length) {
        if (runEnd != start) {
            flush();
            runStart = start;
            runEnd = start;
        }
        runEnd += length;
    };
    struct Limit {
        int depth;
        QString count;
    };
    std::vector<Limit> limits;
    // Depths of the select lists open at this point, innermost last.
    std::vector<int> selectLists;
    int depth = 0;
    auto closeLimits = [&](int fromDepth) {
        while (!limits.empty() && limits.back().depth >= fromDepth) {
            flush();
            out += QStringLiteral(" LIMIT ") + limits.back().count;
            limits.pop_back();
        }
    };
    auto closeLists = [&](int fromDepth) {
        while (!selectLists.empty() && selectLists.back() >= fromDepth) {
            selectLists.pop_back();
        }
    };

    const bool liftNumbers = isChange && !numberPrefix.isEmpty();
    // A whole number that int64 holds, after "=" (the last token that was neither blank nor comment).
    const auto isLiftedNumber = [&](const Span& t, const Span* before) {
        if (t.kind != TokenKind::Number || t.length > 18 || before == nullptr || !isPunct(*before, '=')) {
            return false;
        }
        const QStringView digits = text(t);
        return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    const Span* before = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        const Span& t = in[i];
        const Span* const previous = before;
        if (t.kind != TokenKind::Space && t.kind != TokenKind::Comment) {
            before = &t;
        }
        if (liftNumbers && isLiftedNumber(t, previous)) {
            lifted.values.push_back(text(t));
            flush();
            out += numberPrefix;
            out += QString::number(lifted.values.size());
            continue;
        }
        if (t.kind == TokenKind::Param) {
            keep(t.start - 1, t.length + 1); // with its colon
            continue;
        }
        if (t.kind == TokenKind::Literal) {
            const bool lift =
                terminated(t) && ((isSelect && selectLists.empty()) || (isChange && t.length >= longMin));
            if (lift) {
                lifted.values.push_back(text(t));
                flush();
                out += prefix;
                out += QString::number(lifted.values.size());
            } else if (!text(t).contains(QChar(0))) {
                keep(t.start, t.length);
            } else {
                flush();
                AppendNulSafeLiteral(out, text(t));
            }
            continue;
        }
        if (t.kind != TokenKind::Word && t.kind != TokenKind::Punct) {
            keep(t.start, t.length);
            continue;
        }
        if (t.kind == TokenKind::Word && !selectLists.empty() && selectLists.back() == depth) {
            for (const char* word : {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "EXCEPT",
                                     "INTERSECT", "WINDOW", "INTO"}) {
                if (isWord(t, word)) {
                    selectLists.pop_back();
                    break;
                }
            }
        }
        if (isWord(t, "WITH")) {
            const qsizetype open = next(i), hint = next(open), close = next(hint);
            if (isPunct(at(open), '(') && isWord(at(hint), "NOLOCK") && isPunct(at(close), ')')) {
                i = close;
                continue;
            }
        } else if (isPunct(t, '(')) {
            const qsizetype hint = next(i), close = next(hint);
            if (isWord(at(hint), "NOLOCK") && isPunct(at(close), ')')) {
                i = close;
                continue;
            }
            ++depth;
        } else if (isPunct(t, ')')) {
            closeLimits(depth);
            closeLists(depth);
            depth = std::max(0, depth - 1);
        } else if (isPunct(t, ';')) {
            closeLimits(0);
            closeLists(0);
            depth = 0;
        } else if (isWord(t, "SELECT")) {
            selectLists.push_back(depth);
            qsizetype top = next(i);
            if (isWord(at(top), "DISTINCT") || isWord(at(top), "ALL")) {
                top = next(top);
            }
            if (isWord(at(top), "TOP")) {
                qsizetype value = next(top), end = -1;
                if (isPunct(at(value), '(')) {
                    value = next(value);
                    if (isCount(value) && isPunct(at(next(value)), ')')) {
                        end = next(value);
                    }
                } else if (isCount(value)) {
                    end = value;
                }
                if (end >= 0) {
                    keep(t.start, t.length);
                    for (qsizetype k = i + 1; k < top; ++k) {
                        keep(in[k].start, in[k].length);
                    }
                    limits.push_back({depth, countText(value)});
                    i = end;
                    continue;
                }
            }
        } else if (isWord(t, "ISNULL") && isPunct(at(next(i)), '(')) {
            flush();
            out += QStringLiteral("IFNULL");
            continue;
        } else if (isWord(t, "CURRENT_TIMESTAMP")) {
            flush();
            out += nowFunction + QStringLiteral("()");
            continue;
        } else if (isWord(t, "@@SPID")) {
            flush();
            out += QString::number(spid);
            continue;
        } else if (isWord(t, "N") && i + 1 < count && in[i + 1].kind == TokenKind::Literal) {
            continue; // N'...' is a plain literal here
        }
        keep(t.start, t.length);
    }
    flush();
    closeLimits(0);
    return lifted;
}

} // namespace

Lifted AdaptLifting(QStringView sql, const QString& nowFunction, qint64 spid, bool selectValues,
                    qsizetype longMin, QStringView prefix, QStringView numberPrefix) {
    std::vector<Span> in = TakeSpareTokens();
    Scan(sql, [&](const Span& t) { in.push_back(t); });
    Lifted lifted = AdaptTokens(sql, in.data(), qsizetype(in.size()), nowFunction, spid, selectValues,
                                longMin, prefix, numberPrefix);
    GiveBackTokens(in);
    return lifted;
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

Script::Script(QStringView sql) : fSql(sql), fTokens(TakeSpareTokens()) {
    qsizetype start = 0;
    bool blank = true;
    fFirst.push_back(0);
    Scan(sql, [&](const Span& t) {
        fTokens.push_back(t);
        if (t.kind != TokenKind::Space && t.kind != TokenKind::Comment) {
            blank = false;
        }
        if (t.kind == TokenKind::Punct && sql[t.start] == u';') {
            fStatements.push_back({sql.sliced(start, t.start + 1 - start), false});
            fFirst.push_back(fTokens.size());
            start = t.start + 1;
            blank = true;
        }
    });
    if (start < sql.size()) {
        fStatements.push_back({sql.sliced(start), blank});
        fFirst.push_back(fTokens.size());
    }
}

Script::~Script() {
    GiveBackTokens(fTokens);
}

QStringList Script::ParamNames() const {
    QStringList names;
    for (const Span& t : fTokens) {
        if (t.kind != TokenKind::Param) {
            continue;
        }
        const QStringView name = fSql.sliced(t.start, t.length);
        if (std::none_of(names.cbegin(), names.cend(), [&](const QString& known) {
                return name.compare(known, Qt::CaseInsensitive) == 0;
            })) {
            names << name.toString();
        }
    }
    return names;
}

Lifted Script::AdaptLifting(size_t statement, const QString& nowFunction, qint64 spid, bool selectValues,
                            qsizetype longMin, QStringView prefix, QStringView numberPrefix) const {
    const size_t first = fFirst[statement];
    return AdaptTokens(fSql, fTokens.data() + first, qsizetype(fFirst[statement + 1] - first), nowFunction,
                       spid, selectValues, longMin, prefix, numberPrefix);
}

} // namespace db::sqltext
