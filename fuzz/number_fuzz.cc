// Arbitrary bytes into ReadNumberText and ToDottedAddress.
//
// Invariants checked (each aborts on failure):
//  - the value read is finite (never NaN or infinity);
//  - a radix text (first non-blank byte "&") reads as an integer in [-2^63, 2^63);
//  - the result of ToDottedAddress is empty or four decimal octets 0..255 joined
//    by dots, without leading zeros, 7 to 15 bytes, followed by one NUL;
//  - it agrees with the value read: low 32 bits of ExtendedToInt64, 0 invalid;
//  - for an input that is wholly a plain decimal text (blanks, sign, digits with
//    at most one point, optional exponent), the address agrees with the exact
//    rational rule computed with __int128 for its first 18 significant digits
//    (later ones are counted, so that they move the point, and dropped): this
//    holds the reader's long runs of zeros and digits against a byte loop.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert/address.h"
#include "convert/extended.h"
#include "address_rule.h"
#include "convert/number.h"

namespace {

void Fail(const char* what, const uint8_t* data, size_t size) {
  fprintf(stderr, "number_fuzz: %s; input (%zu bytes):", what, size);
  for (size_t i = 0; i < size && i < 200; ++i) fprintf(stderr, " %02x", data[i]);
  fprintf(stderr, "\n");
  abort();
}

#define CHECK(cond, what) \
  do {                    \
    if (!(cond)) Fail(what, data, size); \
  } while (0)

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Whether x is an integer from -2^63 to 2^63 - 1, read from its bits: a zero,
// or a normal value whose bits below the point are all 0 and whose magnitude
// is below 2^63 (or exactly 2^63, negative).
bool IsInt64(Extended x) {
  if (x.significand == 0) return (x.signExponent & 0x7FFF) == 0;
  if ((x.significand >> 63) == 0) return false;  // a denormal, or no valid encoding
  int power = (x.signExponent & 0x7FFF) - 16383;  // the value's top bit is 2^power
  if (power < 0 || power > 63) return false;
  if (power == 63) return (x.signExponent & 0x8000) != 0 && x.significand == uint64_t{1} << 63;
  return (x.significand << (power + 1)) == 0;
}

// For an input that is wholly a plain decimal text: the exact address (0 for
// invalid) of its first 18 significant digits, at their places, in *address;
// false otherwise.
bool ExactPlainDecimal(const uint8_t* data, size_t size, uint32_t* address) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n')) ++i;
  bool negative = false;
  if (i < size && (data[i] == '+' || data[i] == '-')) negative = data[i++] == '-';
  unsigned __int128 mantissa = 0;
  int64_t significant = 0, kept = 0, digitsBeforePoint = 0, leadingZeros = 0;
  bool point = false, anyDigit = false;
  for (; i < size; ++i) {
    if (data[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(data[i])) break;
    anyDigit = true;
    if (!point) ++digitsBeforePoint;
    if (significant == 0 && data[i] == '0') {
      ++leadingZeros;
      continue;
    }
    if (++significant > 18) continue;  // counted and dropped
    mantissa = mantissa * 10 + (data[i] - '0');
    ++kept;
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < size && (data[i] == 'E' || data[i] == 'e' || data[i] == 'D' || data[i] == 'd')) {
    ++i;
    bool negativeExponent = false;
    if (i < size && (data[i] == '+' || data[i] == '-')) negativeExponent = data[i++] == '-';
    for (; i < size && IsDigit(data[i]); ++i) {
      exponent = exponent * 10 + (data[i] - '0');
      if (exponent > 9999) exponent = 9999;  // the same as "once beyond 9999 it stays 9999"
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != size) return false;  // not wholly a plain decimal text
  // value = mantissa * 10^scale: the point after digitsBeforePoint digits, of which
  // leadingZeros (at most) are not significant, and the mantissa the first kept
  // of the significant ones.
  *address = oracle::ExactDecimalAddress(negative, mantissa, digitsBeforePoint - leadingZeros - kept + exponent);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TextView text{reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)};

  Extended value = ReadNumberText(text);
  CHECK((value.signExponent & 0x7FFF) != 0x7FFF, "ReadNumberText gave a NaN or an infinity");

  size_t first = 0;
  while (first < size && (data[first] == ' ' || data[first] == '\t' || data[first] == '\n')) ++first;
  if (first < size && data[first] == '&') {
    CHECK(IsInt64(value), "a radix value that is no integer in the signed 64-bit range");
  }

  Text result = ToDottedAddress(text);
  if (result.length != 0) {
    CHECK(result.bytes != nullptr && result.bytes[result.length] == '\0', "text without its NUL");
    CHECK(oracle::IsDottedQuad(result.bytes, result.length), "result is not a dotted quad");
  } else {
    CHECK(result.bytes == nullptr, "empty text with bytes");
  }

  char want[16];
  oracle::DottedQuad(static_cast<uint32_t>(static_cast<uint64_t>(ExtendedToInt64(value))), want);
  CHECK(strlen(want) == result.length && memcmp(want, result.bytes ? result.bytes : "", result.length) == 0,
        "address disagrees with ExtendedToInt64 of the value read");

  uint32_t exact;
  if (ExactPlainDecimal(data, size, &exact)) {
    oracle::DottedQuad(exact, want);
    CHECK(strlen(want) == result.length &&
              memcmp(want, result.bytes ? result.bytes : "", result.length) == 0,
          "address disagrees with the exact rule");
  }
  TextFree(&result);
  return 0;
}
