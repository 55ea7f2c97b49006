// Address conversion (convert/over_arithmetic.h), built here for the extended
// arithmetic the executables run.
#include "convert/address.h"

#include "convert/arithmetic.h"
#include "convert/over_arithmetic.h"

template Text ToDottedAddressWith<Arithmetic>(TextView text);

Text ToDottedAddress(TextView text) { return ToDottedAddressWith<Arithmetic>(text); }

int64_t RoundToInt64(Extended x) { return Arithmetic::ToInt64(x); }
