/*
 * Spells a whole number or a money amount in upper-case English words. Both public functions go
 * through Words, which walks the decimal digits from the right, place by place, and takes its
 * words from four fixed tables. ntw_NumToWords first splits the amount into whole rands and cents
 * and spells each part separately.
 */
#include "reportfunctions/SysNumToWords.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

const std::array<const char*, 10> Ones = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                          "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
const std::array<const char*, 10> Teens = {"TEN",     "ELEVEN",  "TWELVE",    "THIRTEEN", "FOURTEEN",
                                           "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
// Indexed by the tens digit. Entries 0 and 1 stay empty because a tens digit of 1 is spelled by
// Teens at the units place, and a 0 adds nothing.
const std::array<const char*, 10> Tens = {"",      "",      "TWENTY",  "THIRTY", "FORTY",
                                          "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
// Indexed by pos / 3 at a group's units digit: position 4 gives THOUSAND, 7 gives MILLION and 10
// gives BILLION.
const std::array<const char*, 5> Thousands = {"", "THOUSAND", "MILLION", "BILLION", "TRILLION"};

QString Word(const char* word) {
    return QString::fromLatin1(word) + QLatin1Char(' ');
}

[[noreturn]] void RangeError() {
    throw rtl::ERangeError(QStringLiteral("Range check error"));
}

bool InIntRange(double whole) {
    return whole >= double(std::numeric_limits<int32_t>::min()) &&
           whole <= double(std::numeric_limits<int32_t>::max());
}

// The digits walk of ntw_GetWords for any number of 0 or more.
QString Words(int64_t number) {
    const QString digits = QString::number(number);
    const int len = int(digits.size());
    auto digitAt = [&](int pos) { return digits[len - pos].unicode() - '0'; }; // pos 1 is the rightmost
    QString result;
    for (int pos = 1; pos <= len; ++pos) {
        const int d = digitAt(pos);
        QString text;
        switch (pos % 3) {
        case 1: {
            // The leftmost digit is always spelled, even 0, so 0 gives "ZERO ". For 112, the last
            // two digits give TWELVE and the first gives ONE HUNDRED.
            if (pos == len) {
                text = Word(Ones[d]);
            } else if (digitAt(pos + 1) == 1) {
                text = Word(Teens[d]);
            } else if (d != 0) {
                text = Word(Ones[d]);
            }
            // A scale word follows only a group with a non-zero digit, so 1000000 gives "ONE
            // MILLION " with no THOUSAND for its all-zero middle group.
            if (pos > 1) {
                bool groupIsZero = true;
                for (int p = pos; p <= pos + 2 && p <= len; ++p) {
                    groupIsZero = groupIsZero && digitAt(p) == 0;
                }
                if (!groupIsZero) {
                    text += Word(Thousands[pos / 3]);
                }
            }
            break;
        }
        case 2:
            if (d >= 2) {
                text = Word(Tens[d]);
            }
            break;
        default:
            if (d >= 1) {
                text = QString::fromLatin1(Ones[d]) + QStringLiteral(" HUNDRED ");
            }
            break;
        }
        result = text + result;
    }
    return result;
}

} // namespace

QString ntw_GetWords(int32_t xNumber) {
    if (xNumber < 0) {
        return {}; // the minus sign is no digit
    }
    return Words(xNumber);
}

QString ntw_NumToWords(double xNumber) {
    if (!std::isfinite(xNumber) || !InIntRange(std::trunc(xNumber))) {
        RangeError();
    }
    // Bring the amount to whole cents first: the hundredfold amount at 15 significant digits (so 0.29
    // gives 29, not 28.999...), then rounded half away from zero.
    const double hundredfold = QString::number(std::fabs(xNumber) * 100, 'g', 15).toDouble();
    // 12.345 * 100 reads back as 1234.5 at 15 digits and rounds to 1235 cents.
    const int64_t cents = std::llround(hundredfold);
    const bool negative = xNumber < 0 && cents > 0; // an amount that rounds to no cents reads as zero
    const int64_t whole = cents / 100;
    // Rounding can carry the whole part out of range after the first check passed. 2147483647.999
    // rounds to 214748364800 cents, whole 2147483648, and is refused here.
    if (!InIntRange(double(negative ? -whole : whole))) {
        RangeError();
    }

    const QString randWords = Words(whole);
    const QString centWords = Words(cents % 100);
    const QString sign = negative ? QStringLiteral("MINUS ") : QString();
    // Words of 0 is "ZERO ". So 12.00 gives "TWELVE RANDS ONLY ", while 12.05 gives 1205 cents and
    // "TWELVE RANDS AND FIVE  CENTS ".
    if (rtl::Trim(centWords) == QLatin1String("ZERO")) {
        return sign + randWords + QStringLiteral("RANDS ONLY ");
    }
    return sign + randWords + QStringLiteral("RANDS AND ") + centWords + QStringLiteral(" CENTS ");
}
