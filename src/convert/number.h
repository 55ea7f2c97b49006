// The number written at the start of a text: decimal with sign, point and
// exponent, or base 2, 8 or 16 after an ampersand. Reading never fails: what
// cannot be read is 0.
#ifndef DOTFOLD_CONVERT_NUMBER_H
#define DOTFOLD_CONVERT_NUMBER_H

#include "text/text.h"

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "Dotfold computes in the 80-bit x87 extended format: build for x86 with a long double "
              "of 64 significand bits");

// The value of the number at the start of the text, as an 80-bit extended real.
long double ReadNumberText(TextView text);

// 10^k (k >= 0) formed from the table of exact small powers and the nearest
// extended values of 10^(8 * 2^j), rounding each product to nearest-even.
long double PowerOfTen(int k);

#endif  // DOTFOLD_CONVERT_NUMBER_H
