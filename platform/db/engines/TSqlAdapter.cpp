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

Adapted Adapt(const sqltext::Script& script, size_t statement, QLatin1StringView nowFunction, qint64 spid,
              Lifting lifting) {
    const QStringView sql = script.Text();
    const std::span<const Token> tokens = script.Tokens(statement);
    const Token* const in = tokens.data();
    const auto count = qsizetype(tokens.size());
    const auto text = [&](const Token& t) { return sql.sliced(t.start, t.length); };
    // Every word is held against a dozen keywords: the length settles most of them.
    const auto isWord = [&](const Token& t, const char* word) {
        const QLatin1StringView keyword(word);
        return t.kind == TokenKind::Word && t.length == keyword.size() &&
               text(t).compare(keyword, Qt::CaseInsensitive) == 0;
    };
    const auto isPunct = [&](const Token& t, char c) {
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
    auto at = [&](qsizetype i) -> const Token& {
        static const Token none{TokenKind::Space, 0, 0};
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
    const bool own =
        (lifting.selectValues || lifting.longMin > 0) &&
        std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) { return IsMarker(sql, t); });
    const Token& verb = at(next(-1));
    const bool isSelect = !own && lifting.selectValues && isWord(verb, "SELECT");
    bool isChange = false;
    for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
        isChange = isChange || (!own && lifting.longMin > 0 && isWord(verb, word));
    }
    // A literal ends with an odd run of quotes after its opening one.
    const auto terminated = [&](const Token& t) {
        qsizetype quotes = 0;
        for (qsizetype i = t.start + t.length - 1; i > t.start && sql[i] == u'\''; --i) {
            ++quotes;
        }
        return quotes % 2 == 1;
    };

    Adapted lifted;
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

    for (qsizetype i = 0; i < count; ++i) {
        const Token& t = in[i];
        if (t.kind == TokenKind::Param) {
            keep(t.start - 1, t.length + 1); // with its colon
            continue;
        }
        if (t.kind == TokenKind::Literal) {
            const bool lift = terminated(t) && ((isSelect && selectLists.empty()) ||
                                                (isChange && t.length >= lifting.longMin));
            if (lift) {
                lifted.values.push_back(text(t));
                flush();
                out += QLatin1Char('?');
                out += QString::number(lifted.values.size());
                // A word or number right after the literal is a token of its own, not more of the number.
                if (i + 1 < count &&
                    (in[i + 1].kind == TokenKind::Word || in[i + 1].kind == TokenKind::Number ||
                     in[i + 1].kind == TokenKind::Blob)) {
                    out += QLatin1Char(' ');
                }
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
            out += nowFunction;
            out += QLatin1StringView("()");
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
