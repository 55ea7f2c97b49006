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

  // The four octets by division, truncation toward zero and subtraction (the
  // last divisor is 1: the fourth octet is what remains). Every value is an
  // integer below 2^32, so these steps are exact in the extended format and
  // are done in 32-bit integers, with the same results. Each octet is below
  // 256: its decimal digits are written straight into the text, which is at
  // most "255.255.255.255".
  const uint32_t Divisors[4] = {16777216, 65536, 256, 1};
  char dotted[15];
  uint32_t length = 0;
  uint32_t rest = address;
  for (int k = 0; k < 4; ++k) {
    uint32_t octet = rest / Divisors[k];
    rest = rest - Divisors[k] * octet;
    if (k > 0) dotted[length++] = '.';
    if (octet >= 100) dotted[length++] = static_cast<char>('0' + octet / 100);
    if (octet >= 10) dotted[length++] = static_cast<char>('0' + octet / 10 % 10);
    dotted[length++] = static_cast<char>('0' + octet % 10);
  }
  return TextFrom(dotted, length);
}
