// Values in the tests' tables and messages: std::strings as the tool's text
// views and back, extended reals as hex text, extended reals as long double,
// and texts and values as failure messages show them.
//
// The host's long double holds every 80-bit value exactly (on x86 it is the
// 80-bit format itself, on aarch64 a 128-bit quad with the same exponent range),
// so tables can state values as long double literals and compare them with
// what the reader gives.
#ifndef DOTFOLD_TESTS_TEST_VALUES_H
#define DOTFOLD_TESTS_TEST_VALUES_H

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "convert/extended.h"
#include "text/text.h"

// A view of the string's bytes, valid while the string lives unchanged.
inline TextView V(const std::string& s) { return TextView{s.data(), static_cast<uint32_t>(s.size())}; }

// The bytes of a view (of a text: Str(View(text))) as a string; "" for none.
inline std::string Str(TextView v) { return std::string(v.bytes == nullptr ? "" : v.bytes, v.length); }

// The extended real with these two fields, and back as "signexponent:significand" in hex.
inline Extended Bits(uint16_t signExponent, uint64_t significand) { return Extended{significand, signExponent}; }
inline std::string Hex(Extended x) {
  char out[32];
  snprintf(out, sizeof out, "%04x:%016llx", x.signExponent, static_cast<unsigned long long>(x.significand));
  return out;
}

static_assert(LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384,
              "the tests need a long double that holds every 80-bit value");

// True where long double is the 80-bit format itself.
const bool LongDoubleIsExtended = LDBL_MANT_DIG == 64;

// The exact value of x.
inline long double ToLongDouble(Extended x) {
  if (LongDoubleIsExtended) {
    long double r = 0;
    memcpy(&r, &x.significand, 8);
    memcpy(reinterpret_cast<unsigned char*>(&r) + 8, &x.signExponent, 2);
    return r;
  }
  bool negative = (x.signExponent & 0x8000u) != 0;
  int exponent = x.signExponent & 0x7FFF;
  long double magnitude;
  if (exponent == 0x7FFF) {
    magnitude = (x.significand << 1) == 0 ? __builtin_infl() : __builtin_nanl("");
  } else {
    magnitude = ldexpl(static_cast<long double>(x.significand), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -magnitude : magnitude;
}

// The finite or infinite v rounded to the nearest extended value, ties to even
// (on x86 v itself).
inline Extended ToExtended(long double v) {
  Extended x{0, 0};
  if (LongDoubleIsExtended) {
    memcpy(&x.significand, &v, 8);
    memcpy(&x.signExponent, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    return x;
  }
  uint16_t sign = signbit(v) ? 0x8000 : 0;
  long double magnitude = fabsl(v);
  if (magnitude == 0) return Extended{0, sign};
  if (isnan(magnitude)) return Extended{0xC000000000000000, static_cast<uint16_t>(sign | 0x7FFF)};
  if (isinf(magnitude)) return Extended{uint64_t{1} << 63, static_cast<uint16_t>(sign | 0x7FFF)};
  int exponent;
  frexpl(magnitude, &exponent);             // magnitude = f * 2^exponent, f in [0.5, 1)
  int scale = exponent - 64;                // the lowest significand bit
  if (scale < 1 - 16383 - 63) scale = 1 - 16383 - 63;  // denormal
  long double significand = rintl(ldexpl(magnitude, -scale));  // ties to even
  if (significand == 0x1p64L) {
    significand = 0x1p63L;
    ++scale;
  }
  x.significand = static_cast<uint64_t>(significand);
  int biased = (x.significand >> 63) ? scale + 63 + 16383 : 0;
  if (biased >= 0x7FFF) return Extended{uint64_t{1} << 63, static_cast<uint16_t>(sign | 0x7FFF)};
  x.signExponent = static_cast<uint16_t>(sign | biased);
  return x;
}

// v as the reader would hold it: rounded to the extended format.
inline long double Nearest(long double v) { return ToLongDouble(ToExtended(v)); }

// The bytes as a C string literal, quotes included: \r, \n, \t, \\ and \" as
// such, every other byte below 0x20 or from 0x7F on as \xHH (the literal
// broken off where a hex digit follows), so that a CR in a table's input
// cannot send the terminal back over the failure message that names it.
inline std::string Escaped(const std::string& bytes) {
  std::string out = "\"";
  bool hexOpen = false;  // the last thing written was a \xHH
  for (unsigned char c : bytes) {
    if (hexOpen && isxdigit(c)) out += "\"\"";
    hexOpen = false;
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
          hexOpen = true;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// v with every digit that tells it from its neighbours: 21 significant
// decimal digits (enough for a 64-bit significand) and its 80-bit pattern.
inline std::string Exact(long double v) {
  char decimal[64];
  snprintf(decimal, sizeof decimal, "%.21Lg", v);
  return std::string(decimal) + " (" + Hex(ToExtended(v)) + ")";
}

// For EXPECT_PRED_FORMAT2: got == want as long doubles compare (so -0 equals
// 0), each shown exactly when they differ; gtest's own message would print six
// digits of each.
inline ::testing::AssertionResult SameValue(const char* gotExpression, const char* wantExpression,
                                            long double got, long double want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << gotExpression << " is " << Exact(got) << ", " << wantExpression
                                       << " is " << Exact(want);
}

#endif  // DOTFOLD_TESTS_TEST_VALUES_H
