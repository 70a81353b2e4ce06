#include "platform/db/engines/SqlText.h"

#include <algorithm>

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
        onToken(Token{kind, i, end - i});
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
            onToken(Token{TokenKind::Param, i + 1, j - i - 1});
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

} // namespace

Positional ToPositional(QStringView sql) {
    Positional result;
    Scan(sql, [&](const Token& t) {
        if (t.kind == TokenKind::Param) {
            result.text += QLatin1Char('?');
            result.names << sql.sliced(t.start, t.length).toString();
        } else {
            result.text += sql.sliced(t.start, t.length);
        }
    });
    return result;
}

Script::Script(QStringView sql) : fSql(sql) {
    qsizetype start = 0;
    bool blank = true;
    fFirst.push_back(0);
    Scan(sql, [&](const Token& t) {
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

QStringList Script::ParamNames() const {
    QStringList names;
    for (const Token& t : fTokens) {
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

} // namespace db::sqltext
