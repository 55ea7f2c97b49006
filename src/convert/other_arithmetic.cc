// The reader and the conversion built for the extended arithmetic that the
// executables do not run (on x86 the integer code), so that the tests, the
// fuzzers and the benchmark can hold the two against each other. Nothing in the
// executables refers to these, so they are not linked into them.
#include "convert/arithmetic.h"
#include "convert/over_arithmetic.h"

#define DOTFOLD_BUILD_OVER(Ops)                              \
  template Extended ReadNumberTextWith<Ops>(TextView text); \
  template Extended PowerOfTenWith<Ops>(int k);             \
  template Text ToDottedAddressWith<Ops>(TextView text);
DOTFOLD_FOR_EACH_OTHER_ARITHMETIC(DOTFOLD_BUILD_OVER)
