#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace rtl {

// Removes characters with codes up to 32 (blanks and control characters).
QString Trim(const QString& s);
// Trim's text as a view into s, without a copy.
QStringView TrimmedView(QStringView s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);

// c with a to z in upper case: the only letters that UpperCase and SameText fold.
constexpr char16_t FoldAZ(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
// Only the letters A to Z change case; every other character stays as it is.
QString UpperCase(const QString& s);
QString LowerCase(const QString& s);
// Equal when equal after folding the letters A to Z; b may be Latin-1, so that a name given as a literal
// needs no string of its own.
namespace detail {
template <class View> bool SameFolded(QStringView a, View b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (FoldAZ(a[i].unicode()) != FoldAZ(QChar(b[i]).unicode())) {
            return false;
        }
    }
    return true;
}
} // namespace detail
inline bool SameText(QStringView a, QStringView b) {
    return detail::SameFolded(a, b);
}
inline bool SameText(QStringView a, QLatin1StringView b) {
    return detail::SameFolded(a, b);
}
// Position of needle at or after from (0-based), -1 when absent.
int Pos(const QString& needle, const QString& haystack, int from = 0);

// Every value of the keys "PASSWORD" and "PWD" (in any letter case, also at the end of a longer word, blanks
// around its "=" allowed) becomes "***", whole: up to the next ";", or a braced or quoted value to its end.
QString MaskPasswords(const QString& s);

// The SQL string literal: single quotes around, each inner quote doubled; AppendQuoted appends it.
QString QuotedStr(const QString& s);
void AppendQuoted(QString& out, QStringView text);

// Whole numbers: optional leading blanks, a sign, decimal digits or $/0x hex; anything else raises
// EConvertError ("'x' is not a valid integer value"), as does a value outside the type.
int32_t StrToInt(const QString& s);
int64_t StrToInt64(const QString& s);
bool TryStrToInt(const QString& s, int32_t& value);
// Floating point with the process's decimal separator; raises EConvertError on bad text.
double StrToFloat(const QString& s);
bool TryStrToFloat(const QString& s, double& value);

QString IntToStr(int64_t value);

// Puts ch in front of s until it is length characters long; never cuts.
QString PadLeft(const QString& s, QChar ch, int length);

} // namespace rtl
