// The integer extended arithmetic on its own, on every CPU: the hard cases of
// each operation with the x87's results written out (on x86 the same cases run
// against the unit itself in convert_x87_test.cc).
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "convert/extended.h"

namespace {

using Soft = SoftExtended;

// Results are compared as this text, so a match is bit for bit: 0 and -0 differ, and a NaN equals
// itself when its bits do. A failure prints the whole pattern; 1 appears as 3fff:8000000000000000.
std::string Hex(Extended x) {
  char out[32];
  snprintf(out, sizeof out, "%04x:%016llx", x.signExponent, static_cast<unsigned long long>(x.significand));
  return out;
}

// Takes the sign and exponent first, the way Hex prints them, although the struct's initialiser
// has the significand first. Bit 15 is the sign; the low 15 bits are the exponent plus 0x3FFF.
Extended Make(uint16_t signExponent, uint64_t significand) { return Extended{significand, signExponent}; }

// The integer bit, which this format stores explicitly: a finite normal value is significand /
// 2^63 times 2^(exponent - 0x3FFF). So 0x4002 with 0xA000000000000000 is 1.25 * 2^3 = 10.
const uint64_t Top = uint64_t{1} << 63;
const Extended One = Make(0x3FFF, Top);
const Extended OneAndAHalf = Make(0x3FFF, 0xC000000000000000);
const Extended Largest = Make(0x7FFE, 0xFFFFFFFFFFFFFFFF);
// Exponent fields 0 and 1 have the same scale, 2^-16382. That is why Top under exponent 0 equals
// this value in the cases below.
const Extended SmallestNormal = Make(0x0001, Top);
const Extended SmallestDenormal = Make(0x0000, 1);
const Extended Infinity = Make(0x7FFF, Top);
const Extended DefaultNaN = Make(0xFFFF, 0xC000000000000000);
const Extended QuietNaN = Make(0x7FFF, 0xC000000000000123);
// Bit 62 is clear, which makes it signaling. Quieting sets that bit and keeps the rest:
// 0x8000000000000001 becomes 0xC000000000000001.
const Extended SignalingNaN = Make(0x7FFF, 0x8000000000000001);

struct BinaryCase {
  Extended a, b, want;
  const char* note;
};

// In the first row the exact significand is 0xC000000000000001 and a half, so the even neighbour
// ends in 2; in the second it ends in 4 and a half, and 4 is even. The row rounded once is (1 +
// 2^-64 - 2^-127) * 2^-16446: rounding to 64 bits first would leave exactly half the smallest
// denormal, and a second rounding would then give zero.
TEST(ConvertExtended, Multiply) {
  const BinaryCase cases[] = {
      {Make(0x3FFF, Top | 1), OneAndAHalf, Make(0x3FFF, 0xC000000000000002), "a tie at the 64th bit: up to even"},
      {Make(0x3FFF, Top | 3), OneAndAHalf, Make(0x3FFF, 0xC000000000000004), "a tie: down to even"},
      {Make(0x3FFF, 0xFFFFFFFFFFFFFFFF), Make(0x3FFF, Top | 1), Make(0x4000, Top),
       "rounds up into the next binade"},
      {Largest, Make(0x4002, 0xA000000000000000), Infinity, "the largest finite value times ten"},
      {Make(0xFFFE, 0xFFFFFFFFFFFFFFFF), Make(0x4002, 0xA000000000000000), Make(0xFFFF, Top), "to -infinity"},
      {Make(0x0000, 0x7FFFFFFFFFFFFFFF), Make(0x3FFF, Top | 1), SmallestNormal, "a denormal rounds up to normal"},
      {Make(0x0001, Top | 1), Make(0x3FBE, 0xFFFFFFFFFFFFFFFF), SmallestDenormal,
       "rounded once at the denormal position: just above half the smallest denormal"},
      {SmallestNormal, SmallestNormal, Make(0x0000, 0), "far below the range: zero"},
      {Make(0x8000, 0), Make(0x4001, 0xA000000000000000), Make(0x8000, 0), "-0 times 5"},
      {Make(0x0000, 0), Infinity, DefaultNaN, "zero times infinity"},
      {Infinity, Make(0xBFFF, Top), Make(0xFFFF, Top), "infinity times -1"},
      {SignalingNaN, One, Make(0x7FFF, 0xC000000000000001), "a signaling NaN comes back quiet"},
      {SignalingNaN, QuietNaN, QuietNaN, "the quiet NaN wins"},
      {Make(0x7FFF, 0xC000000000000001), QuietNaN, QuietNaN, "of two quiet NaNs the larger significand"},
      {Make(0xFFFF, 0xC000000000000123), QuietNaN, QuietNaN, "equal significands: the positive one"},
      {Make(0x3FFF, 0x4000000000000000), One, DefaultNaN, "an unnormal is refused"},
      {Make(0x0000, Top), One, SmallestNormal, "a pseudo-denormal is taken at its value"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(Hex(Soft::Multiply(c.a, c.b)), Hex(c.want)) << c.note;
  }
}

TEST(ConvertExtended, Divide) {
  // Dividing by it lowers the exponent by one, but SmallestNormal has no lower normal exponent:
  // the significand shifts right instead, from Top to 0x4000000000000000. An odd denormal
  // significand then loses a one bit, which makes the ties.
  const Extended Two = Make(0x4000, Top);
  const BinaryCase cases[] = {
      {One, Make(0x4000, 0xC000000000000000), Make(0x3FFD, 0xAAAAAAAAAAAAAAAB), "1 / 3 rounds up"},
      {Make(0x4000, 0xC000000000000000), Make(0x4000, 0xC000000000000000), One, "exact"},
      {SmallestNormal, Two, Make(0x0000, 0x4000000000000000), "the smallest normal halved: a denormal"},
      {SmallestDenormal, Two, Make(0x0000, 0), "half the smallest denormal: a tie, to even zero"},
      {Make(0x0000, 3), Two, Make(0x0000, 2), "1.5 smallest denormals: a tie, to even 2"},
      {Make(0x0000, 1), Make(0x3FFF, 0xC000000000000000), SmallestDenormal, "2/3 of the smallest: up"},
      {Largest, Make(0x3FFE, Top), Infinity, "the largest finite value over 0.5"},
      {One, Make(0x0000, 0), Infinity, "one over zero"},
      {One, Make(0x8000, 0), Make(0xFFFF, Top), "one over -0"},
      {Make(0x0000, 0), Make(0x0000, 0), DefaultNaN, "zero over zero"},
      {Infinity, Infinity, DefaultNaN, "infinity over infinity"},
      {Make(0xBFFF, Top), Infinity, Make(0x8000, 0), "-1 over infinity"},
      {QuietNaN, Make(0x0000, 0), QuietNaN, "a NaN over zero stays that NaN"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(Hex(Soft::Divide(c.a, c.b)), Hex(c.want)) << c.note;
  }
}

TEST(ConvertExtended, RoundToIntegralAndToInt64) {
  // Both functions get the unrounded x, so ToInt64 has to round to even and check the range after
  // rounding. With exponent 0x403D the value is significand / 2: all ones is 2^63 - 0.5, which
  // rounds out of range, while one less is exactly 2^63 - 1.
  const struct {
    Extended x;
    Extended integral;
    int64_t integer;
    const char* note;
  } cases[] = {
      {Make(0x4000, 0xA000000000000000), Make(0x4000, Top), 2, "2.5: ties to even"},
      {Make(0x4000, 0xE000000000000000), Make(0x4001, Top), 4, "3.5"},
      {Make(0xBFFE, Top), Make(0x8000, 0), 0, "-0.5 gives -0"},
      {Make(0x3FFE, Top | 1), One, 1, "just above one half"},
      {Make(0x3FFD, 0xFFFFFFFFFFFFFFFF), Make(0x0000, 0), 0, "just below one half"},
      {SmallestDenormal, Make(0x0000, 0), 0, "a denormal"},
      {Make(0x403D, 0xFFFFFFFFFFFFFFFF), Make(0x403E, Top), IntegerIndefinite, "2^63 - 0.5 rounds to 2^63"},
      {Make(0xC03E, Top), Make(0xC03E, Top), INT64_MIN, "-2^63 is in range"},
      {Make(0x403D, 0xFFFFFFFFFFFFFFFE), Make(0x403D, 0xFFFFFFFFFFFFFFFE), INT64_MAX, "2^63 - 1 is in range"},
      {Make(0x407E, Top), Make(0x407E, Top), IntegerIndefinite, "2^127"},
      {Make(0xFFFF, Top), Make(0xFFFF, Top), IntegerIndefinite, "-infinity"},
      {SignalingNaN, Make(0x7FFF, 0xC000000000000001), IntegerIndefinite, "a signaling NaN"},
      {Make(0x4002, 0x4000000000000000), DefaultNaN, IntegerIndefinite, "an unnormal"},
  };
  for (const auto& c : cases) {
    // Compared as bits because the sign of a zero matters here: -0.5 must give 8000, not 0000. The
    // integer result has no such distinction.
    EXPECT_EQ(Hex(Soft::RoundToIntegral(c.x)), Hex(c.integral)) << c.note;
    EXPECT_EQ(Soft::ToInt64(c.x), c.integer) << c.note;
  }
}

TEST(ConvertExtended, FromIntegersAndCompare) {
  EXPECT_EQ(Hex(Soft::FromUnsigned(0)), Hex(Make(0x0000, 0)));
  // The leading one moves up to bit 63: 10 shifts left by 60, and the exponent falls from 0x403E
  // by 60 to 0x4002.
  EXPECT_EQ(Hex(Soft::FromUnsigned(10)), Hex(Make(0x4002, 0xA000000000000000)));
  EXPECT_EQ(Hex(Soft::FromUnsigned(~uint64_t{0})), Hex(Make(0x403E, 0xFFFFFFFFFFFFFFFF)));
  // The magnitude 2^63 does not fit in an int64_t, so negating the argument as a signed number
  // would overflow.
  EXPECT_EQ(Hex(Soft::FromSigned(INT64_MIN)), Hex(Make(0xC03E, Top)));
  EXPECT_EQ(Hex(Soft::FromSigned(-1)), Hex(Make(0xBFFF, Top)));

  // Order follows value, not bits: the two zeros are equal, as are the two encodings of 2^-16382.
  // A NaN is unordered even against itself, and so is an unnormal.
  const struct {
    Extended a, b;
    Order want;
  } cases[] = {
      {Make(0x8000, 0), Make(0x0000, 0), Equal},   {SmallestDenormal, SmallestNormal, Less},
      {Make(0x0000, Top), SmallestNormal, Equal},  {Make(0xFFFF, Top), Make(0xFFFE, 0xFFFFFFFFFFFFFFFF), Less},
      {One, Make(0xBFFF, Top), Greater},           {Make(0xBFFF, Top), Make(0xC000, Top), Greater},
      {QuietNaN, QuietNaN, Unordered},             {One, Make(0x3FFF, 0x4000000000000000), Unordered},
      {Infinity, Largest, Greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Soft::Compare(c.a, c.b), c.want) << Hex(c.a) << " against " << Hex(c.b);
  }
}

}  // namespace
