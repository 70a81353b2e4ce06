/*
 * Reads T-SQL text with one scanner and builds three results from its tokens: a positional form
 * with ":name" markers turned into "?", a Script that keeps each statement's tokens, and a short
 * summary of what a batch does. Scan walks the text once. It treats literals, bracketed and quoted
 * names, blobs and comments as single tokens, so a colon or semicolon inside them is never taken
 * as a marker or a statement end. Script records where each statement's tokens begin, and Summary
 * reads those per-statement tokens to group runs of like statements.
 */
#include "platform/db/engines/SqlText.h"

#include <QStringList>
#include <algorithm>

namespace db::sqltext {

namespace {

// '@' and '#' can start a word, so variables such as @id and temporary names such as #t scan as
// one Word.
bool IsWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}
bool IsWordPart(QChar c) {
    // '$' may continue a word but never start one.
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// End (exclusive) of a delimited run that starts at i with open and ends with close; a doubled close
// stands for one character. An unterminated run takes the rest of the text.
qsizetype DelimitedEnd(QStringView s, qsizetype i, QChar close) {
    // The search starts after the opening character. For 'it''s' at 0, the close at 3 is doubled,
    // so j moves to 5; the next close is at 6, so the run ends at 7.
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
            // Unlike push, the token starts after the colon and leaves it out of the length, so
            // the token covers only the name.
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

// Every token except a parameter is copied unchanged. A repeated name is listed once per marker,
// so ":a + :a" gives "? + ?" with names [a, a].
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

// fFirst starts at 0 and gains one entry per statement, so it always holds one more entry than
// fStatements, which Tokens relies on. A statement that ends in ';' is never blank, because the
// ';' itself clears blank. Trailing text after the last ';' becomes a statement only if it is
// non-empty.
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

// The first spelling wins: ":Id, :ID, :x" gives [Id, x].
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

namespace {

// A name as it is written, without its brackets or quotes.
QString NameOf(QStringView text, const Token& t) {
    const QStringView name = text.sliced(t.start, t.length);
    // A bracket or quote run shorter than two characters is returned as written.
    if ((t.kind == TokenKind::Bracket || t.kind == TokenKind::Quoted) && name.size() >= 2) {
        return name.sliced(1, name.size() - 2).toString();
    }
    return name.toString();
}

struct StatementWords {
    QString kind, table, keyColumn, keyValue;
};

// The kind of a statement (its first word), its table and, where its WHERE starts with "column = number",
// that column and number.
StatementWords WordsOf(QStringView text, std::span<const Token> tokens) {
    // Spaces and comments are dropped, so words[i + 1] is always the next meaningful token.
    std::vector<const Token*> words;
    for (const Token& t : tokens) {
        if (t.kind != TokenKind::Space && t.kind != TokenKind::Comment) {
            words.push_back(&t);
        }
    }
    StatementWords w;
    const auto is = [&](size_t i, QLatin1StringView word) {
        return i < words.size() && words[i]->kind == TokenKind::Word &&
               text.sliced(words[i]->start, words[i]->length).compare(word, Qt::CaseInsensitive) == 0;
    };
    const auto isName = [&](size_t i) {
        return i < words.size() &&
               (words[i]->kind == TokenKind::Word || words[i]->kind == TokenKind::Bracket ||
                words[i]->kind == TokenKind::Quoted);
    };
    if (words.empty() || words[0]->kind != TokenKind::Word) {
        return w;
    }
    w.kind = text.sliced(words[0]->start, words[0]->length).toString().toUpper();
    // The table is the name after UPDATE, after INTO for INSERT, or after FROM for any other kind;
    // the first match wins, so an outer FROM comes before one in a later subquery.
    const QLatin1StringView before = w.kind == QLatin1StringView("UPDATE")   ? QLatin1StringView("UPDATE")
                                     : w.kind == QLatin1StringView("INSERT") ? QLatin1StringView("INTO")
                                                                             : QLatin1StringView("FROM");
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (is(i, before) && isName(i + 1)) {
            w.table = NameOf(text, *words[i + 1]);
            break;
        }
    }
    // Only the first WHERE is examined, and only when three tokens follow it. "DELETE FROM t WHERE
    // id = 7" gives DELETE, t, id and 7, but "WHERE id = -7" records no key, because '-' is a
    // Punct.
    for (size_t i = 0; i + 3 < words.size(); ++i) {
        if (is(i, QLatin1StringView("WHERE"))) {
            const QStringView op = text.sliced(words[i + 2]->start, words[i + 2]->length);
            if (isName(i + 1) && op == u"=" && words[i + 3]->kind == TokenKind::Number) {
                w.keyColumn = NameOf(text, *words[i + 1]);
                w.keyValue = text.sliced(words[i + 3]->start, words[i + 3]->length).toString();
            }
            break;
        }
    }
    return w;
}

} // namespace

QString Summary(QStringView sql, qsizetype maxChars) {
    const Script script(sql);
    QString out;
    StatementWords run;
    QStringList keys;
    const auto endRun = [&] {
        // A run whose first token is not a word has no kind and adds nothing to the output.
        if (run.kind.isEmpty()) {
            return;
        }
        out += (out.isEmpty() ? QString() : QStringLiteral("; ")) + run.kind;
        if (!run.table.isEmpty()) {
            out += QLatin1Char(' ') + run.table;
        }
        if (!keys.isEmpty()) {
            out += QStringLiteral(" (") + run.keyColumn + QLatin1Char(' ') + keys.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
        }
    };
    for (size_t i = 0; i < script.Statements().size(); ++i) {
        if (script.Statements()[i].blank) {
            continue;
        }
        StatementWords w = WordsOf(sql, script.Tokens(i));
        // Consecutive statements that share kind, table and key column merge: "UPDATE T SET a=1
        // WHERE RecID = 1; UPDATE T SET a=2 WHERE RecID = 2" gives "UPDATE T (RecID 1, 2)".
        const bool sameRun = w.kind == run.kind && w.table == run.table && w.keyColumn == run.keyColumn;
        if (!sameRun) {
            endRun();
            keys.clear();
            run = w;
        }
        if (!w.keyValue.isEmpty()) {
            keys.append(w.keyValue);
        }
    }
    endRun();
    // With maxChars of 3 or more, the cut text plus "..." is exactly maxChars long.
    if (out.size() > maxChars) {
        out.truncate(maxChars - 3);
        out += QStringLiteral("...");
    }
    return out;
}

} // namespace db::sqltext
