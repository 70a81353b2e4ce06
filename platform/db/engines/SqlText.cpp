#include "platform/db/engines/SqlText.h"

namespace db::sqltext {

namespace {

bool IsWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}
bool IsWordPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// End (exclusive) of a delimited run that starts at i with open and ends with close; a doubled close
// stands for one character. An unterminated run takes the rest of the text.
qsizetype DelimitedEnd(const QString& s, qsizetype i, QChar close) {
    qsizetype j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            if (j + 1 < s.size() && s[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return s.size();
}

// SQLite's prepare ends the statement at a NUL byte, so a literal holding one goes as a concatenation
// with char(0): the text is stored whole.
QString NulSafeLiteral(const QString& literal) {
    if (!literal.contains(QChar(0))) {
        return literal;
    }
    QString out = literal;
    out.replace(QChar(0), QStringLiteral("'||char(0)||'"));
    return QLatin1Char('(') + out + QLatin1Char(')');
}

bool IsWord(const Token& t, const char* word) {
    return t.kind == TokenKind::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
bool IsPunct(const Token& t, char c) {
    return t.kind == TokenKind::Punct && t.text.size() == 1 && t.text[0] == QLatin1Char(c);
}

} // namespace

std::vector<Token> Tokenize(const QString& s) {
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto push = [&](TokenKind kind, qsizetype end) {
        out.push_back({kind, s.mid(i, end - i)});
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
            const qsizetype j = s.indexOf(QLatin1String("*/"), i + 2);
            push(TokenKind::Comment, j < 0 ? n : j + 2);
        } else if (c == u':' && (next.isLetter() || next == u'_') && (i == 0 || s[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_')) {
                ++j;
            }
            out.push_back({TokenKind::Param, s.mid(i + 1, j - i - 1)});
            i = j;
        } else if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && s[j].isSpace()) {
                ++j;
            }
            push(TokenKind::Space, j);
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
    return out;
}

QString Join(const std::vector<Token>& tokens) {
    QString out;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::Param) {
            out += QLatin1Char(':');
        }
        out += t.text;
    }
    return out;
}

QStringList ParamNames(const QString& sql) {
    QStringList names;
    for (const Token& t : Tokenize(sql)) {
        if (t.kind == TokenKind::Param && !names.contains(t.text, Qt::CaseInsensitive)) {
            names << t.text;
        }
    }
    return names;
}

Positional ToPositional(const QString& sql) {
    Positional result;
    for (const Token& t : Tokenize(sql)) {
        if (t.kind == TokenKind::Param) {
            result.text += QLatin1Char('?');
            result.names << t.text;
        } else {
            result.text += t.text;
        }
    }
    return result;
}

QString AdaptTSql(const QString& sql, const QString& nowFunction, qint64 spid) {
    const std::vector<Token> in = Tokenize(sql);
    const auto count = static_cast<qsizetype>(in.size());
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
        static const Token none{TokenKind::Space, QString()};
        return i < count ? in[i] : none;
    };
    auto isCount = [&](qsizetype i) {
        return at(i).kind == TokenKind::Number || at(i).kind == TokenKind::Param;
    };
    auto countText = [&](qsizetype i) {
        return at(i).kind == TokenKind::Param ? QLatin1Char(':') + at(i).text : at(i).text;
    };

    QString out;
    struct Limit {
        int depth;
        QString count;
    };
    std::vector<Limit> limits;
    int depth = 0;
    auto closeLimits = [&](int fromDepth) {
        while (!limits.empty() && limits.back().depth >= fromDepth) {
            out += QStringLiteral(" LIMIT ") + limits.back().count;
            limits.pop_back();
        }
    };

    for (qsizetype i = 0; i < count; ++i) {
        const Token& t = in[i];
        if (t.kind == TokenKind::Param) {
            out += QLatin1Char(':') + t.text;
            continue;
        }
        if (t.kind == TokenKind::Literal) {
            out += NulSafeLiteral(t.text);
            continue;
        }
        if (t.kind != TokenKind::Word && t.kind != TokenKind::Punct) {
            out += t.text;
            continue;
        }
        if (IsWord(t, "WITH")) {
            const qsizetype open = next(i), hint = next(open), close = next(hint);
            if (IsPunct(at(open), '(') && IsWord(at(hint), "NOLOCK") && IsPunct(at(close), ')')) {
                i = close;
                continue;
            }
        } else if (IsPunct(t, '(')) {
            const qsizetype hint = next(i), close = next(hint);
            if (IsWord(at(hint), "NOLOCK") && IsPunct(at(close), ')')) {
                i = close;
                continue;
            }
            ++depth;
        } else if (IsPunct(t, ')')) {
            closeLimits(depth);
            depth = std::max(0, depth - 1);
        } else if (IsPunct(t, ';')) {
            closeLimits(0);
            depth = 0;
        } else if (IsWord(t, "SELECT")) {
            qsizetype top = next(i);
            if (IsWord(at(top), "DISTINCT") || IsWord(at(top), "ALL")) {
                top = next(top);
            }
            if (IsWord(at(top), "TOP")) {
                qsizetype value = next(top), end = -1;
                if (IsPunct(at(value), '(')) {
                    value = next(value);
                    if (isCount(value) && IsPunct(at(next(value)), ')')) {
                        end = next(value);
                    }
                } else if (isCount(value)) {
                    end = value;
                }
                if (end >= 0) {
                    out += t.text;
                    for (qsizetype k = i + 1; k < top; ++k) {
                        out += in[k].text;
                    }
                    limits.push_back({depth, countText(value)});
                    i = end;
                    continue;
                }
            }
        } else if (IsWord(t, "ISNULL") && IsPunct(at(next(i)), '(')) {
            out += QStringLiteral("IFNULL");
            continue;
        } else if (IsWord(t, "CURRENT_TIMESTAMP")) {
            out += nowFunction + QStringLiteral("()");
            continue;
        } else if (IsWord(t, "@@SPID")) {
            out += QString::number(spid);
            continue;
        } else if (IsWord(t, "N") && i + 1 < count && in[i + 1].kind == TokenKind::Literal) {
            continue; // N'...' is a plain literal here
        }
        out += t.text;
    }
    closeLimits(0);
    return out;
}

} // namespace db::sqltext
