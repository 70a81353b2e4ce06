/*
 * Text helpers: trimming of characters with codes up to 32, case changes of A to Z only, integer
 * and float parsing that raises EConvertError, SQL quoting, and masking of password values in
 * key=value text. ParseInt64 does the integer work for TryStrToInt, StrToInt and StrToInt64.
 * MaskPasswords calls MaskKey once per key name, and MaskKey uses KeyBefore to find the key and
 * ValueEnd to find where its value ends.
 */
#include "platform/rtl/StrUtils.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>
#include <limits>

namespace rtl {

namespace {
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

bool ParseInt64(const QString& s, int64_t& out) {
    int i = 0;
    const int n = static_cast<int>(s.size());
    // Only spaces are skipped, not tabs, and blanks after the digits make the parse fail.
    while (i < n && s[i] == QLatin1Char(' ')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && s[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0') &&
               (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Text with no digits after the sign or hex prefix fails: "", "-", "$" and "0x" are all
    // rejected.
    if (i >= n) {
        return false;
    }
    // Accumulate as a negative number so the most negative value fits.
    int64_t value = 0;
    const int64_t limit = std::numeric_limits<int64_t>::min();
    for (; i < n; ++i) {
        // Only ASCII digits and letters count as digits; any other character rejects the whole
        // text.
        const ushort c = s[i].unicode();
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // This checks for overflow before the multiply. For example, with value
        // -922337203685477580 and digit 8, (limit + 8) / 10 equals value, so the step gives the
        // minimum exactly. With digit 9 the bound truncates to -922337203685477579, value is below
        // it, and the parse fails.
        if (value < (limit + digit) / base) {
            return false;
        }
        value = value * base - digit;
    }
    if (!negative) {
        // "9223372036854775808" reaches the minimum, but without a minus sign it has no positive
        // counterpart, so it is rejected.
        if (value == limit) {
            return false;
        }
        value = -value;
    }
    out = value;
    return true;
}

[[noreturn]] void ThrowNotInteger(const QString& s) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
}
} // namespace

QString TrimLeft(const QString& s) {
    int i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    return s.mid(i);
}

QString TrimRight(const QString& s) {
    auto n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) {
        --n;
    }
    return s.left(n);
}

// The end is trimmed first and the start can only move up to it, so text that is all blanks gives
// an empty view.
QStringView TrimmedView(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) {
        --end;
    }
    while (begin < end && IsBlank(s[begin])) {
        ++begin;
    }
    return s.sliced(begin, end - begin);
}

QString Trim(const QString& s) {
    const QStringView trimmed = TrimmedView(s);
    // When nothing was trimmed, s itself is returned, so the implicitly shared QString is not
    // copied.
    return trimmed.size() == s.size() ? s : trimmed.toString();
}

QString UpperCase(const QString& s) {
    QString r = s;
    for (auto& c : r) {
        c = QChar(FoldAZ(c.unicode()));
    }
    return r;
}

QString LowerCase(const QString& s) {
    QString r = s;
    for (auto& c : r) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return r;
}

// The needle comes first and the haystack second, the opposite of QString::indexOf.
int Pos(const QString& needle, const QString& haystack, int from) {
    return static_cast<int>(haystack.indexOf(needle, from));
}

namespace {
bool IsSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Whether key (upper-case letters) ends right before the "=" at equals, blanks between them allowed, A to Z
// matching in either case.
bool KeyBefore(const QString& text, qsizetype equals, QLatin1StringView key) {
    // For example, in "MyPwd = x" the "=" is at 6, blanks take end back to 5, and start = 2 lines
    // up "Pwd" with PWD. A longer word ending in the key matches too.
    qsizetype end = equals;
    while (end > 0 && IsSpaceOrTab(text[end - 1])) {
        --end;
    }
    const qsizetype start = end - key.size();
    if (start < 0) {
        return false;
    }
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = text[start + i].unicode();
        const char16_t k = char16_t(key[i].unicode());
        // k + 32 is the lower-case form only because key holds upper-case letters.
        if (c != k && c != char16_t(k + (u'a' - u'A'))) {
            return false;
        }
    }
    return true;
}

// The end of the value that starts at from: a braced value up to its "}" ("}}" stands for one inside it),
// a quoted one up to its closing quote (doubled inside it), any other up to the next ";".
qsizetype ValueEnd(const QString& text, qsizetype from) {
    // An empty value at the very end of the text falls through, finds no ";" and ends at the
    // text's end.
    if (from < text.size()) {
        const QChar open = text[from];
        const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : open;
        if (open == QLatin1Char('{') || open == QLatin1Char('\'') || open == QLatin1Char('"')) {
            for (qsizetype at = from + 1; at < text.size(); ++at) {
                if (text[at] != close) {
                    continue;
                }
                // For example, in "{a}}b}" the doubled "}}" is skipped and the value ends after
                // the last "}". An unclosed value runs to the end of the text.
                if (at + 1 < text.size() && text[at + 1] == close) {
                    ++at; // doubled: part of the value
                    continue;
                }
                return at + 1;
            }
            return text.size();
        }
    }
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), from);
    return semicolon < 0 ? text.size() : semicolon;
}

// Each value of the key becomes "***", whole; the search goes on after it.
QString MaskKey(const QString& text, QLatin1StringView key) {
    QString out;
    qsizetype copied = 0;
    // out stays null until the first match, so text with no match is returned as it came, without
    // a copy.
    for (qsizetype at = text.indexOf(QLatin1Char('=')); at >= 0;) {
        if (!KeyBefore(text, at, key)) {
            at = text.indexOf(QLatin1Char('='), at + 1);
            continue;
        }
        qsizetype valueStart = at + 1;
        while (valueStart < text.size() && IsSpaceOrTab(text[valueStart])) {
            ++valueStart;
        }
        const qsizetype valueEnd = ValueEnd(text, valueStart);
        if (out.isNull()) {
            out.reserve(text.size() + 3);
        }
        // The key, its "=" and the blanks after it are copied unchanged; only the value is
        // replaced.
        out += QStringView(text).sliced(copied, valueStart - copied);
        out += QLatin1StringView("***");
        copied = valueEnd;
        // The search resumes after the value, so any "=" inside a masked value is never taken for
        // a key.
        at = text.indexOf(QLatin1Char('='), valueEnd);
    }
    if (out.isNull()) {
        return text;
    }
    out += QStringView(text).sliced(copied);
    return out;
}
} // namespace

QString MaskPasswords(const QString& s) {
    if (!s.contains(QLatin1Char('='))) {
        return s; // no key without its "="
    }
    // The text passes through the PASSWORD mask first, and that result then goes through the PWD
    // mask.
    return MaskKey(MaskKey(s, QLatin1StringView("PASSWORD")), QLatin1StringView("PWD"));
}

void AppendQuoted(QString& out, QStringView text) {
    // The quotes are found by the library's scan for a character: a long text is read once.
    out += QLatin1Char('\'');
    qsizetype from = 0;
    // Each quote is copied and then followed by one more, so "it's" becomes 'it''s'.
    for (qsizetype at; (at = text.indexOf(QLatin1Char('\''), from)) >= 0; from = at + 1) {
        out += text.sliced(from, at + 1 - from);
        out += QLatin1Char('\'');
    }
    out += text.sliced(from);
    out += QLatin1Char('\'');
}

QString QuotedStr(const QString& s) {
    QString r;
    // The extra 2 leaves room for the two outer quotes; doubled inner quotes may still make the
    // string grow.
    r.reserve(s.size() + 2);
    AppendQuoted(r, s);
    return r;
}

bool TryStrToInt(const QString& s, int32_t& value) {
    int64_t v = 0;
    if (!ParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const QString& s) {
    int32_t v = 0;
    if (!TryStrToInt(s, v)) {
        ThrowNotInteger(s);
    }
    return v;
}

int64_t StrToInt64(const QString& s) {
    int64_t v = 0;
    if (!ParseInt64(s, v)) {
        ThrowNotInteger(s);
    }
    return v;
}

bool TryStrToFloat(const QString& s, double& value) {
    QString t = Trim(s);
    if (t.isEmpty()) {
        return false;
    }
    // When the separator is not ".", a "." in the text is rejected and the separator becomes ".".
    // With "," as the separator, "1,5" reads as 1.5 and "1.5" fails.
    const QChar sep = FormatSettings().DecimalSeparator;
    if (sep != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.'))) {
            return false;
        }
        t.replace(sep, QLatin1Char('.'));
    }
    for (QChar c : t) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E')) {
            return false;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Text that overflows, such as "1e400", is rejected instead of giving infinity.
    if (!ok || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(const QString& s) {
    double v = 0;
    if (!TryStrToFloat(s, v)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    }
    return v;
}

QString IntToStr(int64_t value) {
    return QString::number(value);
}

QString PadLeft(const QString& s, QChar ch, int length) {
    if (s.size() >= length) {
        return s;
    }
    // This adds length minus size copies of ch in front of s; the s.size() >= length check above
    // means the count is always positive here.
    return QString(length - s.size(), ch) + s;
}

} // namespace rtl
