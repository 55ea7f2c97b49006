// Address conversion: the number read from the argument, rounded to a signed
// 64-bit integer, reduced modulo 2^32 and written as four decimal octets.
#include "convert/address.h"

#include <stdint.h>

#include "convert/extended.h"
#include "convert/number.h"

Text ToDottedAddress(TextView text) {
  int64_t whole = ExtendedToInt64(ReadNumberText(text));
  uint32_t address = static_cast<uint32_t>(static_cast<uint64_t>(whole));  // modulo 2^32
  if (address == 0) return EmptyText();

  // Octets 1 to 3 by division, truncation toward zero and subtraction. Every
  // value is an integer below 2^32, so these steps are exact in the extended
  // format and are done in 32-bit integers, with the same results.
  const uint32_t Divisors[3] = {16777216, 65536, 256};
  uint32_t octets[3] = {0, 0, 0};
  uint32_t rest = address;
  for (int k = 0; k < 3; ++k) {
    octets[k] = rest / Divisors[k];
    rest = rest - Divisors[k] * octets[k];
  }

  char digits[4][10];
  uint32_t lengths[4];
  for (int k = 0; k < 3; ++k) lengths[k] = DecimalDigits(octets[k], digits[k]);
  lengths[3] = DecimalDigits(rest, digits[3]);
  const TextView Dot = {".", 1};
  return TextJoin({TextView{digits[0], lengths[0]}, Dot, TextView{digits[1], lengths[1]}, Dot,
                   TextView{digits[2], lengths[2]}, Dot, TextView{digits[3], lengths[3]}});
}
