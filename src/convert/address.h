// The dotted-quad text of an IPv4 address written as one number.
#ifndef DOTFOLD_CONVERT_ADDRESS_H
#define DOTFOLD_CONVERT_ADDRESS_H

#include <stdint.h>

#include "convert/extended.h"
#include "text/text.h"

// "a.b.c.d" for the address the argument stands for, or the empty text when it
// stands for no nonzero 32-bit address. A new text owned by the caller.
Text ToDottedAddress(TextView text);

// x rounded to the nearest integer (ties to even) as a signed 64-bit integer, or
// the integer-indefinite pattern (only bit 63 set) when it lies outside the range.
int64_t RoundToInt64(Extended x);

// ToDottedAddress computed with a given operation set (see convert/number.h).
template <class Ops>
Text ToDottedAddressWith(TextView text);

#endif  // DOTFOLD_CONVERT_ADDRESS_H
