// The number written at the start of a text: decimal with sign, point and
// exponent, or base 2, 8 or 16 after an ampersand. Reading never fails: what
// cannot be read is 0.
#ifndef DOTFOLD_CONVERT_NUMBER_H
#define DOTFOLD_CONVERT_NUMBER_H

#include "convert/extended.h"
#include "text/text.h"

// The value of the number at the start of the text, as an 80-bit extended real.
Extended ReadNumberText(TextView text);

// 10^k (k >= 0) formed from the table of exact small powers and the nearest
// extended values of 10^(8 * 2^j), rounding each product to nearest-even; the
// power the decimal form multiplies or divides by.
Extended PowerOfTen(int k);

#endif  // DOTFOLD_CONVERT_NUMBER_H
