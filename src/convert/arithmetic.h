// The one place that chooses how the number reader and the address conversion
// compute in the 80-bit extended format: the x87 unit on x86 and x86-64, the
// integer code of SoftExtended everywhere else. Both give the same bits; on x86
// the tests and the fuzzer hold the one against the other.
#ifndef DOTFOLD_CONVERT_ARITHMETIC_H
#define DOTFOLD_CONVERT_ARITHMETIC_H

#include "convert/extended.h"

// Arithmetic: the operation set the executables run.
// DOTFOLD_FOR_EACH_ARITHMETIC(X): X(set) for every set built here, so that both
// can be tested, fuzzed and measured side by side;
// DOTFOLD_FOR_EACH_OTHER_ARITHMETIC(X): the same for those other than Arithmetic.
#if defined(__i386__) || defined(__x86_64__)
#include "convert/x87.h"
using Arithmetic = X87Extended;
#define DOTFOLD_FOR_EACH_ARITHMETIC(X) X(SoftExtended) X(X87Extended)
#define DOTFOLD_FOR_EACH_OTHER_ARITHMETIC(X) X(SoftExtended)
#else
using Arithmetic = SoftExtended;
#define DOTFOLD_FOR_EACH_ARITHMETIC(X) X(SoftExtended)
#define DOTFOLD_FOR_EACH_OTHER_ARITHMETIC(X)
#endif

#endif  // DOTFOLD_CONVERT_ARITHMETIC_H
