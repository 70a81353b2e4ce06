/*
 * Reads one field's value as text, whole number, real or date-time, whether the field is a cell of
 * an engine's row source or holds a QVariant of its own. Visit hands a cell to one lambda of an
 * Overloaded set chosen by the cell's kind, so null, integer, real and UTF-8 text cells are
 * converted without building a QVariant. Other cells and own values go through the QVariant
 * conversions of the anonymous namespace. A null reads as empty text, 0 or an invalid date-time;
 * values out of range throw rtl::ERangeError, and kinds that cannot convert throw
 * rtl::EConvertError.
 */
#include "platform/db/Field.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/db/StoredDateTime.h"
#include "platform/db/engines/Engine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace db {

namespace {

// Day 0 of the numeric date-time scale used by FloatOf and DateTimeOf: a number counts days from
// this midnight and its fraction is the time of day, so 1.5 is 1899-12-31 12:00.
const QDateTime& DelphiEpoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch;
}

QString FloatText(double v) {
    if (std::isnan(v)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(v)) {
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    // Zero, -0.0 included, returns here, so it never reaches the exponent step or reads as "-0".
    if (v == 0) {
        return QStringLiteral("0");
    }
    char buf[64];
    // Shortest round-trip digits; the scientific form is made first only to learn the decimal
    // exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    // stoi reads the exponent's sign and leading zeros: "1e-07" gives -7, "1.5e+20" gives 20.
    const int exponent = std::stoi(sci.substr(e + 1));
    QString out;
    // From 1e-5 up to below 1e15 the value is written in plain digits, as in 1234.5; beyond that
    // range, 1e-07 becomes 1E-7.
    if (exponent >= -5 && exponent < 15) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        out = QString::fromLatin1(buf, r.ptr - buf);
    } else {
        out = QString::fromStdString(sci.substr(0, e)) + QLatin1Char('E') + QString::number(exponent);
    }
    out.replace(QLatin1Char('.'), rtl::FormatSettings().DecimalSeparator);
    return out;
}

int64_t RoundToInt64(double v) {
    const double r = std::nearbyint(v); // ties to even under the default rounding mode
    // The upper bound is exclusive because 2^63 does not fit in int64 while -2^63 does; NaN and
    // infinities fail isfinite and throw too.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
        throw rtl::ERangeError(QStringLiteral("'%1' is out of range").arg(FloatText(v)));
    }
    return static_cast<int64_t>(r);
}

// The general conversions, of a value of any kind. A null reads as empty text or 0.
bool IsNullValue(const QVariant& v) {
    return v.isNull() || !v.isValid();
}

// Booleans read as True or False, byte arrays as UTF-8, and doubles through FloatText; the
// remaining kinds use QVariant's own text.
QString StringOf(const QVariant& v) {
    if (IsNullValue(v)) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return rtl::DateTimeToStr(v.toDateTime());
    case QMetaType::QDate:
        return rtl::DateToStr(v.toDate());
    case QMetaType::QTime:
        return rtl::TimeToStr(v.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int64_t LargeIntOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return 0;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        // A value above the int64 maximum has no int64 form, so it throws rather than being
        // converted.
        if (v.toULongLong() > uint64_t(std::numeric_limits<int64_t>::max())) {
            throw rtl::ERangeError(QStringLiteral("'%1' is out of range").arg(v.toString()));
        }
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return RoundToInt64(v.toDouble());
    case QMetaType::QString:
        return rtl::StrToInt64(v.toString());
    default:
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a whole number").arg(name));
    }
}

// Narrowing with a range check: 3000000000 throws, while -2147483648 passes.
int32_t IntegerOf(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        throw rtl::ERangeError(QStringLiteral("'%1' is out of range for an integer").arg(v));
    }
    return static_cast<int32_t>(v);
}

double FloatOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return 0;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        return rtl::StrToFloat(v.toString());
    case QMetaType::QDateTime:
        // A date-time becomes fractional days from the epoch: 1900-01-01 06:00 is 2 days and 6
        // hours after it, so 2.25.
        return DelphiEpoch().msecsTo(v.toDateTime()) / 86400000.0;
    case QMetaType::QDate:
        return double(DelphiEpoch().date().daysTo(v.toDate()));
    default:
        break;
    }
    // Any other kind goes through QVariant's conversion; one it cannot turn into a double throws
    // with the field's name.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) {
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a number").arg(name));
    }
    return d;
}

QDateTime DateTimeOf(const QVariant& v, const QString& name) {
    if (IsNullValue(v)) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        // A bare time lands on the epoch's day, as a number with only a fraction would.
        return QDateTime(DelphiEpoch().date(), v.toTime());
    case QMetaType::QString: {
        // Text is tried first in the stored form; only text that form rejects goes to
        // rtl::StrToDateTime.
        const QDateTime stored = ParseStoredDateTime(v.toString());
        return stored.isValid() ? stored : rtl::StrToDateTime(v.toString());
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Whole and real numbers count days from the epoch, rounded to the millisecond, so 0.5
        // gives 1899-12-30 12:00.
        return DelphiEpoch().addMSecs(std::llround(v.toDouble() * 86400000.0));
    default:
        throw rtl::EConvertError(QStringLiteral("Field '%1' cannot be read as a date-time").arg(name));
    }
}

// Merges the lambdas into one callable, so each call inside Visit picks the lambda whose parameter
// matches the argument's type.
template <class... F> struct Overloaded : F... { using F::operator()...; };

} // namespace

// A cell of an engine's rows goes to convert as the rows hold it: nullptr for a null, a whole or a real
// number, the UTF-8 bytes of a text; a cell of any other kind, and a field's own value, as a QVariant.
template <class Convert> auto Field::Visit(Convert&& convert) const {
    // A field without a row source holds its value itself.
    if (!fRows) {
        return convert(fValue);
    }
    const RowSource::Cell cell = fRows->CellAt(fRow, fColumn);
    switch (cell.kind) {
    case RowSource::Cell::Null:
        return convert(nullptr);
    case RowSource::Cell::Integer:
        return convert(cell.integer);
    case RowSource::Cell::Real:
        return convert(cell.real);
    case RowSource::Cell::Text:
        return convert(cell.text);
    case RowSource::Cell::Other:
        break;
    }
    // Any other cell is read whole as the source's QVariant.
    return convert(Value());
}

QVariant Field::Value() const {
    return fRows ? fRows->Value(fRow, fColumn) : fValue;
}

// Only a null cell or a null or invalid QVariant counts as null; an empty text cell or a 0 does
// not.
bool Field::IsNull() const {
    return Visit(Overloaded{[](std::nullptr_t) { return true; }, [](qint64) { return false; },
                            [](double) { return false; }, [](QByteArrayView) { return false; },
                            [](const QVariant& v) { return IsNullValue(v); }});
}

QString Field::AsString() const {
    return Visit(Overloaded{
        [](std::nullptr_t) { return QString(); }, [](qint64 v) { return QString::number(v); },
        [](double v) { return FloatText(v); }, [](QByteArrayView text) { return QString::fromUtf8(text); },
        [](const QVariant& v) { return StringOf(v); }});
}

// A real is rounded half to even by RoundToInt64, so 2.5 gives 2 and 3.5 gives 4; text is parsed
// by rtl::StrToInt64.
int64_t Field::AsLargeInt() const {
    return Visit(Overloaded{[](std::nullptr_t) { return int64_t(0); }, [](qint64 v) { return int64_t(v); },
                            [](double v) { return RoundToInt64(v); },
                            [](QByteArrayView text) { return rtl::StrToInt64(QString::fromUtf8(text)); },
                            [this](const QVariant& v) { return LargeIntOf(v, fName); }});
}

int32_t Field::AsInteger() const {
    // A 64-bit value outside 32 bits throws, such as 2147483648; a real is rounded first, so
    // 2147483647.4 passes.
    return Visit(Overloaded{[](std::nullptr_t) { return int32_t(0); }, [](qint64 v) { return IntegerOf(v); },
                            [](double v) { return IntegerOf(RoundToInt64(v)); },
                            [](QByteArrayView text) { return rtl::StrToInt(QString::fromUtf8(text)); },
                            [this](const QVariant& v) {
                                // A text reads as a 32-bit number, with that range's message.
                                return v.typeId() == QMetaType::QString && !IsNullValue(v)
                                           ? rtl::StrToInt(v.toString())
                                           : IntegerOf(LargeIntOf(v, fName));
                            }});
}

double Field::AsFloat() const {
    return Visit(Overloaded{[](std::nullptr_t) { return 0.0; }, [](qint64 v) { return double(v); },
                            [](double v) { return v; },
                            [](QByteArrayView text) { return rtl::StrToFloat(QString::fromUtf8(text)); },
                            [this](const QVariant& v) { return FloatOf(v, fName); }});
}

// Skips Visit's fast path: every cell, even a real or a text, is read as a full QVariant and goes
// through DateTimeOf's day-number or parsing rules.
QDateTime Field::AsDateTime() const {
    return DateTimeOf(Value(), fName);
}

} // namespace db
