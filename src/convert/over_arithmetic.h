// The number reader and the address conversion as templates over an operation
// set (SoftExtended, or X87Extended on x86). number.cc and address.cc build them
// for the set the executables run, other_arithmetic.cc for the others, which
// only the tests, the fuzzers and the benchmark link.
//
// The reader reads bytes as ASCII, never uses the locale or the C library's
// number parsers, and computes in the 80-bit extended format (round to nearest,
// 64-bit significand, every exception masked) through the operation set.
#ifndef DOTFOLD_CONVERT_OVER_ARITHMETIC_H
#define DOTFOLD_CONVERT_OVER_ARITHMETIC_H

#include <stdint.h>

#include "convert/address.h"
#include "convert/extended.h"
#include "convert/number.h"

namespace reader {

// The tables of powers of ten (number.cc).
extern const uint64_t SmallPowers[8];
extern const Extended BigPowers[10];

const int MaxSignificantDigits = 18;
const int ExponentLimit = 9999;
const int64_t OverflowPointExponent = 4933;  // P + E at or beyond which the value overflows

// 2^127, the overflow value of the decimal form.
const Extended OverflowValue = {0x8000000000000000, 0x3FFF + 127};

inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value of a radix digit byte (0..35), or 36 for a byte that is no digit.
inline unsigned DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

// The radix form, starting at the byte after "&".
template <class Ops>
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
  uint64_t u = 0;
  bool anyDigit = false;
  bool firstDigitZero = false;
  for (; at != end; ++at) {
    unsigned digit = DigitValue(*at);
    if (digit >= radix) break;
    if (!anyDigit) firstDigitZero = digit == 0;
    anyDigit = true;
    if ((u >> (64 - shift)) != 0) return Ops::FromUnsigned(0);  // a 1 bit would leave bit 63: the reading fails
    u = (u << shift) + digit;
  }
  if (!anyDigit) return Ops::FromUnsigned(0);

  enum Suffix { Plain, Unsigned, Bits64, Bits32 };
  Suffix suffix = Plain;
  if (at != end && *at == '?') {
    suffix = Unsigned;
  } else if (at != end && *at == '&') {
    suffix = (at + 1 != end && at[1] == '&') ? Bits64 : Bits32;
  }

  const uint64_t Bit63 = uint64_t{1} << 63;
  if (suffix == Unsigned) return Ops::FromUnsigned(u < Bit63 ? u : 0);
  if (firstDigitZero || u >= (uint64_t{1} << 32) || suffix == Bits64) {
    // Two's complement as a signed 64-bit integer (for Bits64 below 2^32 this is u).
    return Ops::FromSigned(static_cast<int64_t>(u));
  }
  if (u >= 0x10000u) {
    return (u & 0x80000000u) ? Ops::FromSigned(static_cast<int64_t>(u) - 0x100000000LL) : Ops::FromUnsigned(u);
  }
  if (suffix == Bits32) return Ops::FromUnsigned(u);
  return (u & 0x8000u) ? Ops::FromSigned(static_cast<int64_t>(u) - 0x10000LL) : Ops::FromUnsigned(u);
}

// The decimal form, starting at the sign or the first mantissa byte.
template <class Ops>
Extended ReadDecimal(const unsigned char* at, const unsigned char* end) {
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }

  uint64_t m = 0;         // M: the first 18 significant digits
  int64_t s = 0;          // S: the number of significant digits
  int64_t p = 0;          // P: the position of the point, in significant digits
  bool anyDigit = false;
  bool point = false;
  for (; at != end; ++at) {
    unsigned char c = *at;
    if (c == '.') {
      if (point) break;
      point = true;
      p = s;
      continue;
    }
    if (!IsDigit(c)) break;
    anyDigit = true;
    if (s == 0 && c == '0') {
      if (point) --p;  // a zero between the point and the first significant digit
      continue;
    }
    if (s < MaxSignificantDigits) m = m * 10 + static_cast<uint64_t>(c - '0');
    ++s;
  }
  if (!anyDigit) return Ops::FromUnsigned(0);
  if (!point) p = s;

  int64_t e = 0;
  if (at != end && (*at == 'E' || *at == 'e' || *at == 'D' || *at == 'd')) {
    const unsigned char* look = at + 1;
    bool negativeExponent = false;
    if (look != end && (*look == '+' || *look == '-')) {
      negativeExponent = *look == '-';
      ++look;
    }
    for (; look != end && IsDigit(*look); ++look) {
      if (e <= ExponentLimit) e = e * 10 + (*look - '0');  // once beyond 9999 it stays there
    }
    if (e > ExponentLimit) e = ExponentLimit;
    if (negativeExponent) e = -e;
  }

  Extended magnitude;
  if (s == 0) {
    magnitude = Ops::FromUnsigned(0);
  } else if (p + e >= OverflowPointExponent) {
    magnitude = OverflowValue;
  } else if (p + e <= -OverflowPointExponent) {
    magnitude = Ops::FromUnsigned(0);
  } else {
    // |n| stays below 4933 + 18 here, so it fits an int.
    int n = static_cast<int>(e + p - (s < MaxSignificantDigits ? s : MaxSignificantDigits));
    Extended mantissa = Ops::FromUnsigned(m);
    if (n == 0) {
      magnitude = mantissa;
    } else if (n > 0) {
      magnitude = Ops::Multiply(mantissa, PowerOfTenWith<Ops>(n));
    } else {
      magnitude = Ops::Divide(mantissa, PowerOfTenWith<Ops>(-n));
    }
  }
  return negative ? Ops::Negate(magnitude) : magnitude;
}

}  // namespace reader

template <class Ops>
Extended PowerOfTenWith(int k) {
  if (k <= 0) return Ops::FromUnsigned(1);
  bool setAside = false;
  if (k > 4096) {
    setAside = true;
    k -= 4096;
  }
  Extended power = Ops::FromUnsigned(reader::SmallPowers[k % 8]);
  unsigned rest = static_cast<unsigned>(k) / 8;
  for (int j = 0; rest != 0 && j < 10; ++j, rest >>= 1) {
    if (rest & 1u) power = Ops::Multiply(power, reader::BigPowers[j]);
  }
  // k / 8 below 2^10 here except for k beyond 2 * 4096, whose power overflows anyway.
  if (rest != 0) power = Ops::Multiply(power, Ops::Multiply(reader::BigPowers[9], reader::BigPowers[9]));
  if (setAside) power = Ops::Multiply(power, reader::BigPowers[9]);
  return power;
}

template <class Ops>
Extended ReadNumberTextWith(TextView text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text.bytes);
  const unsigned char* end = at + text.length;
  if (text.length == 0 || at == nullptr) return Ops::FromUnsigned(0);
  while (at != end && reader::IsBlank(*at)) ++at;
  if (at != end && *at == '&') return reader::ReadRadix<Ops>(at + 1, end);
  return reader::ReadDecimal<Ops>(at, end);
}

// The number read from the argument, rounded to a signed 64-bit integer,
// reduced modulo 2^32 and written as four decimal octets.
template <class Ops>
Text ToDottedAddressWith(TextView text) {
  Extended x = ReadNumberTextWith<Ops>(text);
  uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(Ops::ToInt64(x)));
  if (v == 0) return EmptyText();

  // Octets 1 to 3 by division, truncation toward zero and subtraction. Every
  // value is an integer below 2^32, so these steps are exact in the extended
  // format and are done in 32-bit integers, with the same results.
  const uint32_t Divisors[3] = {16777216, 65536, 256};
  uint32_t octets[3] = {0, 0, 0};
  uint32_t rest = v;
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

#endif  // DOTFOLD_CONVERT_OVER_ARITHMETIC_H
