// Address conversion: the number read from the argument, rounded to a
// signed 64-bit integer, reduced modulo 2^32 and written as four decimal octets.
#include "convert/address.h"

#include <stdint.h>

#include "convert/number.h"

#if !(defined(__i386__) || defined(__x86_64__))
#error "Dotfold's address conversion uses the x87 unit: build for x86 or x86-64"
#endif

namespace {

// x rounded to an integral value in the current rounding mode (round to nearest,
// ties to even, as set by SetFloatEnvironment): the x87 FRNDINT instruction, so
// that nothing of libm is needed.
long double RoundToIntegral(long double x) {
  long double rounded;
  __asm__("frndint" : "=t"(rounded) : "0"(x));
  return rounded;
}

}  // namespace

int64_t RoundToInt64(long double x) {
  const int64_t Indefinite = INT64_MIN;  // the x87 integer-indefinite value: only bit 63 set
  long double rounded = RoundToIntegral(x);
  // In range exactly when -2^63 <= rounded < 2^63; NaN fails both tests.
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return Indefinite;
  return static_cast<int64_t>(rounded);
}

Text ToDottedAddress(TextView text) {
  long double x = ReadNumberText(text);
  uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(RoundToInt64(x)));
  if (v == 0) return EmptyText();

  // Octets 1 to 3 by floating-point division, truncation toward zero and
  // subtraction; every value is an integer below 2^32, so each step is exact.
  const long double Divisors[3] = {16777216.0L, 65536.0L, 256.0L};
  uint32_t octets[3] = {0, 0, 0};
  long double rest = static_cast<long double>(v);
  for (int k = 0; k < 3; ++k) {
    long double quotient = rest / Divisors[k];
    octets[k] = static_cast<uint32_t>(quotient);  // truncates toward zero; 0 <= quotient < 256
    rest = rest - Divisors[k] * static_cast<long double>(octets[k]);
  }
  uint32_t last = static_cast<uint32_t>(rest);

  char digits[4][10];
  uint32_t lengths[4];
  for (int k = 0; k < 3; ++k) lengths[k] = DecimalDigits(octets[k], digits[k]);
  lengths[3] = DecimalDigits(last, digits[3]);
  const TextView Dot = {".", 1};
  return TextJoin({TextView{digits[0], lengths[0]}, Dot, TextView{digits[1], lengths[1]}, Dot,
                   TextView{digits[2], lengths[2]}, Dot, TextView{digits[3], lengths[3]}});
}
