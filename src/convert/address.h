// The dotted-quad text of an IPv4 address written as one number.
#ifndef DOTFOLD_CONVERT_ADDRESS_H
#define DOTFOLD_CONVERT_ADDRESS_H

#include "text/text.h"

// "a.b.c.d" for the address the argument stands for, or the empty text when it
// stands for no nonzero 32-bit address. A new text owned by the caller.
Text ToDottedAddress(TextView text);

#endif  // DOTFOLD_CONVERT_ADDRESS_H
