// The numeric text reader: decimal with sign, point and exponent, or base 2, 8
// or 16 after "&", and its tables of powers of ten.
//
// Bytes are read as ASCII; neither the locale nor the C library's number
// parsers play a part. The value is computed in the 80-bit extended format with
// the integer arithmetic of convert/extended.h.
#include "convert/number.h"

#include <stdint.h>

#include "text/search.h"

namespace {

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

const int MaxSignificantDigits = 18;
const int ExponentLimit = 9999;
// The point position plus the exponent at or beyond which the value overflows
// (a magnitude of 10^4932 or more), and at or below whose negative it is 0.
const int64_t OverflowPointExponent = 4933;

// 2^127, the overflow value of the decimal form.
const Extended OverflowValue = {0x8000000000000000, 0x3FFF + 127};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The end of the run of "0" bytes, or of digits, that starts at `at`: a long
// run (a number text may be as long as the command line) is passed over a
// block of bytes at a time.
const unsigned char* ZerosEnd(const unsigned char* at, const unsigned char* end) {
  const char* run = reinterpret_cast<const char*>(at);
  return at + (SkipByte(run, reinterpret_cast<const char*>(end), '0') - run);
}
const unsigned char* DigitsEnd(const unsigned char* at, const unsigned char* end) {
  const char* run = reinterpret_cast<const char*>(at);
  return at + (SkipDigits(run, reinterpret_cast<const char*>(end)) - run);
}

// The value of a radix digit byte (0..35), or 36 for a byte that is no digit.
unsigned DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

// The radix form, starting at the byte after "&".
Extended ReadRadix(const unsigned char* at, const unsigned char* end) {
  unsigned radix = 8;
  unsigned shift = 3;
  if (at != end) {
    switch (*at) {
      case 'H': case 'h': radix = 16; shift = 4; ++at; break;
      case 'O': case 'o': case 'Q': case 'q': ++at; break;
      case 'B': case 'b': radix = 2; shift = 1; ++at; break;
      default: break;  // octal, and the byte is not taken
    }
  }
  uint64_t accumulator = 0;
  bool anyDigit = false;
  bool firstDigitZero = false;
  for (; at != end; ++at) {
    unsigned digit = DigitValue(*at);
    if (digit >= radix) break;
    if (!anyDigit) firstDigitZero = digit == 0;
    anyDigit = true;
    if (accumulator == 0 && digit == 0) {
      at = ZerosEnd(at, end) - 1;  // zeros before the first 1 bit change nothing
      continue;
    }
    // A 1 bit that would leave bit 63 fails the reading.
    if ((accumulator >> (64 - shift)) != 0) return ExtendedFromUnsigned(0);
    accumulator = (accumulator << shift) + digit;
  }
  if (!anyDigit) return ExtendedFromUnsigned(0);

  enum Suffix { Plain, Unsigned, Bits64, Bits32 };
  Suffix suffix = Plain;
  if (at != end && *at == '?') {
    suffix = Unsigned;
  } else if (at != end && *at == '&') {
    suffix = (at + 1 != end && at[1] == '&') ? Bits64 : Bits32;
  }

  const uint64_t Bit63 = uint64_t{1} << 63;
  const int64_t asSigned = static_cast<int64_t>(accumulator);  // two's complement
  if (suffix == Unsigned) return ExtendedFromUnsigned(accumulator < Bit63 ? accumulator : 0);
  if (firstDigitZero || accumulator >= (uint64_t{1} << 32) || suffix == Bits64) {
    return ExtendedFromSigned(asSigned);  // for Bits64 below 2^32 this is the accumulator itself
  }
  if (accumulator >= 0x10000u) {
    return (accumulator & 0x80000000u) ? ExtendedFromSigned(asSigned - 0x100000000LL)
                                       : ExtendedFromUnsigned(accumulator);
  }
  if (suffix == Bits32) return ExtendedFromUnsigned(accumulator);
  return (accumulator & 0x8000u) ? ExtendedFromSigned(asSigned - 0x10000LL) : ExtendedFromUnsigned(accumulator);
}

// The mantissa of the decimal form: its first 18 significant digits as an
// integer, the count of all its significant digits (from the first nonzero one
// on, zeros included), and where the point stands, counted in significant
// digits (negative for zeros between the point and the first significant digit).
struct Mantissa {
  uint64_t leadingDigits = 0;
  int64_t significantDigits = 0;
  int64_t pointPosition = 0;
  bool anyDigit = false;
};

// Reads the mantissa from `at` (after the sign); returns the byte after it.
const unsigned char* ReadMantissa(const unsigned char* at, const unsigned char* end, Mantissa* mantissa) {
  uint64_t leadingDigits = 0;
  int64_t significantDigits = 0;
  int64_t pointPosition = 0;
  bool anyDigit = false;
  bool point = false;
  for (; at != end; ++at) {
    unsigned char c = *at;
    if (c == '.') {
      if (point) break;
      point = true;
      pointPosition = significantDigits;
      continue;
    }
    if (!IsDigit(c)) break;
    anyDigit = true;
    if (significantDigits == 0 && c == '0') {
      // Zeros before the first significant digit; those after the point move it.
      const unsigned char* zerosEnd = ZerosEnd(at, end);
      if (point) pointPosition -= zerosEnd - at;
      at = zerosEnd - 1;
      continue;
    }
    if (significantDigits >= MaxSignificantDigits) {
      // Beyond the 18th only the count matters: the whole run at once.
      const unsigned char* digitsEnd = DigitsEnd(at, end);
      significantDigits += digitsEnd - at;
      at = digitsEnd - 1;
      continue;
    }
    leadingDigits = leadingDigits * 10 + static_cast<uint64_t>(c - '0');
    ++significantDigits;
  }
  mantissa->leadingDigits = leadingDigits;
  mantissa->significantDigits = significantDigits;
  mantissa->pointPosition = point ? pointPosition : significantDigits;
  mantissa->anyDigit = anyDigit;
  return at;
}

// The exponent that follows the mantissa at `at` ("E", "e", "D" or "d", a sign,
// digits), held within +-9999; 0 where none follows.
int64_t ReadExponent(const unsigned char* at, const unsigned char* end) {
  int64_t exponent = 0;
  if (at == end || (*at != 'E' && *at != 'e' && *at != 'D' && *at != 'd')) return 0;
  const unsigned char* look = at + 1;
  bool negativeExponent = false;
  if (look != end && (*look == '+' || *look == '-')) {
    negativeExponent = *look == '-';
    ++look;
  }
  for (; look != end && IsDigit(*look); ++look) {
    if (exponent > ExponentLimit) break;  // once beyond 9999 it stays there, whatever follows
    if (exponent == 0 && *look == '0') {
      look = ZerosEnd(look, end) - 1;
      continue;
    }
    exponent = exponent * 10 + (*look - '0');
  }
  if (exponent > ExponentLimit) exponent = ExponentLimit;
  return negativeExponent ? -exponent : exponent;
}

// The magnitude of the mantissa times 10^exponent: 0, the overflow value, or
// the kept digits scaled by a power of ten.
Extended Magnitude(const Mantissa& mantissa, int64_t exponent) {
  if (mantissa.significantDigits == 0) return ExtendedFromUnsigned(0);
  if (mantissa.pointPosition + exponent >= OverflowPointExponent) return OverflowValue;
  if (mantissa.pointPosition + exponent <= -OverflowPointExponent) return ExtendedFromUnsigned(0);
  // The value is leadingDigits x 10^scale; |scale| stays below 4933 + 18, so it fits an int.
  int64_t keptDigits =
      mantissa.significantDigits < MaxSignificantDigits ? mantissa.significantDigits : MaxSignificantDigits;
  int scale = static_cast<int>(exponent + mantissa.pointPosition - keptDigits);
  Extended digits = ExtendedFromUnsigned(mantissa.leadingDigits);
  if (scale == 0) return digits;
  if (scale > 0) return ExtendedMultiply(digits, PowerOfTen(scale));
  return ExtendedDivide(digits, PowerOfTen(-scale));
}

// The decimal form, starting at the sign or the first mantissa byte.
Extended ReadDecimal(const unsigned char* at, const unsigned char* end) {
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  Mantissa mantissa;
  at = ReadMantissa(at, end, &mantissa);
  if (!mantissa.anyDigit) return ExtendedFromUnsigned(0);
  Extended magnitude = Magnitude(mantissa, ReadExponent(at, end));
  return negative ? ExtendedNegate(magnitude) : magnitude;
}

}  // namespace

Extended PowerOfTen(int k) {
  if (k <= 0) return ExtendedFromUnsigned(1);
  bool setAside = false;
  if (k > 4096) {
    setAside = true;
    k -= 4096;
  }
  Extended power = ExtendedFromUnsigned(SmallPowers[k % 8]);
  unsigned rest = static_cast<unsigned>(k) / 8;
  for (int j = 0; rest != 0 && j < 10; ++j, rest >>= 1) {
    if (rest & 1u) power = ExtendedMultiply(power, BigPowers[j]);
  }
  // k / 8 below 2^10 here except for k beyond 2 * 4096, whose power overflows anyway.
  if (rest != 0) power = ExtendedMultiply(power, ExtendedMultiply(BigPowers[9], BigPowers[9]));
  if (setAside) power = ExtendedMultiply(power, BigPowers[9]);
  return power;
}

Extended ReadNumberText(TextView text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text.bytes);
  const unsigned char* end = at + text.length;
  if (text.length == 0 || at == nullptr) return ExtendedFromUnsigned(0);
  while (at != end && IsBlank(*at)) ++at;
  if (at != end && *at == '&') return ReadRadix(at + 1, end);
  return ReadDecimal(at, end);
}
