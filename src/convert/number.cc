// The numeric text reader: decimal with sign, point and exponent, or
// base 2, 8 or 16 after "&" (convert/over_arithmetic.h), built here for the
// extended arithmetic the executables run, and its tables of powers of ten.
#include "convert/number.h"

#include <stdint.h>

#include "convert/arithmetic.h"
#include "convert/over_arithmetic.h"

namespace reader {

// 10^0 .. 10^7, exact.
const uint64_t SmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The extended values nearest to 10^(8 * 2^j), j = 0..9 (10^8 and 10^16 are exact),
// as {significand, sign and biased exponent}.
// Made by src/convert/make_powers.py: exact integer 10^N rounded to 64 significant
// bits, ties to even; the comment gives the same value as a hex float.
// `python3 src/convert/make_powers.py --check src/convert/number.cc` re-checks them
// (the unit tests check them too, against an independent exact computation).
const Extended BigPowers[10] = {
    {0xBEBC200000000000, 0x4019},  // 10^8 = 0x1.7d78400000000000p+26
    {0x8E1BC9BF04000000, 0x4034},  // 10^16 = 0x1.1c37937e08000000p+53
    {0x9DC5ADA82B70B59E, 0x4069},  // 10^32 = 0x1.3b8b5b5056e16b3cp+106
    {0xC2781F49FFCFA6D5, 0x40D3},  // 10^64 = 0x1.84f03e93ff9f4daap+212
    {0x93BA47C980E98CE0, 0x41A8},  // 10^128 = 0x1.27748f9301d319c0p+425
    {0xAA7EEBFB9DF9DE8E, 0x4351},  // 10^256 = 0x1.54fdd7f73bf3bd1cp+850
    {0xE319A0AEA60E91C7, 0x46A3},  // 10^512 = 0x1.c633415d4c1d238ep+1700
    {0xC976758681750C17, 0x4D48},  // 10^1024 = 0x1.92eceb0d02ea182ep+3401
    {0x9E8B3B5DC53D5DE5, 0x5A92},  // 10^2048 = 0x1.3d1676bb8a7abbcap+6803
    {0xC46052028A20979B, 0x7525},  // 10^4096 = 0x1.88c0a40514412f36p+13606
};

}  // namespace reader

template Extended ReadNumberTextWith<Arithmetic>(TextView text);
template Extended PowerOfTenWith<Arithmetic>(int k);

Extended ReadNumberText(TextView text) { return ReadNumberTextWith<Arithmetic>(text); }
Extended PowerOfTen(int k) { return PowerOfTenWith<Arithmetic>(k); }
