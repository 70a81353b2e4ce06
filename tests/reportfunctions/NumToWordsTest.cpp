/*
 * Checks that ntw_NumToWords spells an amount as upper-case words of whole rands and cents, and
 * that ntw_GetWords spells one whole number. The Amounts table fixes the exact text, including the
 * blank after every word, the double blank before "CENTS", the rounding of extra decimals and the
 * "MINUS " prefix. A second test requires rtl::ERangeError once the rounded whole part leaves the
 * 32-bit signed range, and the last fixes the words of single numbers and the empty text for
 * negatives.
 */
#include "platform/rtl/Exceptions.h"
#include "reportfunctions/SysNumToWords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row of the Amounts table: the input in rands and the exact expected text, read as Latin-1.
struct AmountCase {
    double amount;
    const char* words;
};

// The cases reach both ends of the 32-bit range: 2147483647 is the largest whole part written, and
// -2147483648 the smallest, each still allowed with 99 cents.
TEST(NumToWords, Amounts) {
    const std::vector<AmountCase> cases = {
        {0, "ZERO RANDS ONLY "},
        {1, "ONE RANDS ONLY "},
        {0.05, "ZERO RANDS AND FIVE  CENTS "},
        {0.29, "ZERO RANDS AND TWENTY NINE  CENTS "},
        {10, "TEN RANDS ONLY "},
        {12.5, "TWELVE RANDS AND FIFTY  CENTS "},
        {19.99, "NINETEEN RANDS AND NINETY NINE  CENTS "},
        {100.1, "ONE HUNDRED RANDS AND TEN  CENTS "},
        {112, "ONE HUNDRED TWELVE RANDS ONLY "},
        {1010, "ONE THOUSAND TEN RANDS ONLY "},
        {5000, "FIVE THOUSAND RANDS ONLY "},
        {1000001, "ONE MILLION ONE RANDS ONLY "},
        {1010000, "ONE MILLION TEN THOUSAND RANDS ONLY "},
        {1234.56, "ONE THOUSAND TWO HUNDRED THIRTY FOUR RANDS AND FIFTY SIX  CENTS "},
        {1000000000, "ONE BILLION RANDS ONLY "},
        {2147483647, "TWO BILLION ONE HUNDRED FORTY SEVEN MILLION FOUR HUNDRED EIGHTY THREE THOUSAND SIX "
                     "HUNDRED FORTY SEVEN RANDS ONLY "},
        {2147483647.99, "TWO BILLION ONE HUNDRED FORTY SEVEN MILLION FOUR HUNDRED EIGHTY THREE THOUSAND SIX "
                        "HUNDRED FORTY SEVEN RANDS AND NINETY NINE  CENTS "},
        // More than two decimals: rounded to whole cents, half away from zero.
        {1.234, "ONE RANDS AND TWENTY THREE  CENTS "},
        {1.2345, "ONE RANDS AND TWENTY THREE  CENTS "},
        {1.005, "ONE RANDS AND ONE  CENTS "},
        {0.999, "ONE RANDS ONLY "},
        {0.004, "ZERO RANDS ONLY "},
        // Negative amounts: "MINUS " and the words of the absolute value.
        {-5.25, "MINUS FIVE RANDS AND TWENTY FIVE  CENTS "},
        {-5, "MINUS FIVE RANDS ONLY "},
        {-0.5, "MINUS ZERO RANDS AND FIFTY  CENTS "},
        {-0.05, "MINUS ZERO RANDS AND FIVE  CENTS "},
        {-1234.56, "MINUS ONE THOUSAND TWO HUNDRED THIRTY FOUR RANDS AND FIFTY SIX  CENTS "},
        {-1.005, "MINUS ONE RANDS AND ONE  CENTS "},
        {-0.004, "ZERO RANDS ONLY "}, // no cents left: nothing to be minus
        {-0.0, "ZERO RANDS ONLY "},
        {-2147483648.0,
         "MINUS TWO BILLION ONE HUNDRED FORTY SEVEN MILLION FOUR HUNDRED EIGHTY THREE THOUSAND "
         "SIX HUNDRED FORTY EIGHT RANDS ONLY "},
        {-2147483648.99, "MINUS TWO BILLION ONE HUNDRED FORTY SEVEN MILLION FOUR HUNDRED EIGHTY THREE "
                         "THOUSAND SIX HUNDRED FORTY EIGHT RANDS AND NINETY NINE  CENTS "},
    };
    // Every row goes through the same call, so a failing comparison alone would not say which
    // amount produced it.
    for (const auto& c : cases) {
        // Adds the amount to each failure message of this iteration.
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(ntw_NumToWords(c.amount), QString::fromLatin1(c.words));
    }
}

// 2147483647.995 rounds to whole cents and carries into 2147483648, one past the range, so it
// throws although its integer part fits; -2147483648.995 fails the same way below the range, and
// infinity and NaN never fit.
TEST(NumToWords, WholeRandsOutsideThirtyTwoBitsRaiseRangeError) {
    for (double amount :
         {2147483648.0, 2147483647.995, -2147483649.0, -2147483648.995, 1e300,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(amount);
        EXPECT_THROW(ntw_NumToWords(amount), rtl::ERangeError);
    }
}

// ntw_GetWords takes an int32_t: zero is spelled "ZERO ", every word is followed by one blank, and
// any negative number, the smallest included, gives empty text.
TEST(NumToWords, Words) {
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {0, "ZERO "},
        {7, "SEVEN "},
        {10, "TEN "},
        {11, "ELEVEN "},
        {19, "NINETEEN "},
        {20, "TWENTY "},
        {99, "NINETY NINE "},
        {100, "ONE HUNDRED "},
        {101, "ONE HUNDRED ONE "},
        {110, "ONE HUNDRED TEN "},
        {115, "ONE HUNDRED FIFTEEN "},
        {1000, "ONE THOUSAND "},
        {12000, "TWELVE THOUSAND "},
        {100000, "ONE HUNDRED THOUSAND "},
        {1000100, "ONE MILLION ONE HUNDRED "},
        {2000000000, "TWO BILLION "},
        {-5, ""},
        {std::numeric_limits<int32_t>::min(), ""},
    };
    // Each pair is bound to number and words so that the trace and the comparison name them.
    for (const auto& [number, words] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ntw_GetWords(number), QString::fromLatin1(words));
    }
}

} // namespace
