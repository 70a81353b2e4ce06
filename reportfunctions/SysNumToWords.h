#pragma once

// Money amounts in upper-case English words, with "RANDS" and "CENTS", for report templates.

#include <QString>
#include <cstdint>

// The number in words, every word followed by one blank ("ONE HUNDRED TWELVE "); empty for a negative
// number.
QString ntw_GetWords(int32_t xNumber);

// The amount in words: "... RANDS ONLY " or "... RANDS AND ...  CENTS ", with "MINUS " in front of a
// negative amount. Raises rtl::ERangeError when the whole rands fall outside 32 bits.
QString ntw_NumToWords(double xNumber);
