// The floating-point environment of the number reader and the address conversion, set once at start-up.
#include "convert/float_env.h"

#include "convert/arithmetic.h"

void SetFloatEnvironment() { Arithmetic::SetEnvironment(); }
