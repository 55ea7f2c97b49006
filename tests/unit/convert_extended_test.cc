// The integer extended arithmetic on its own, on every CPU: the hard cases of
// each operation with the x87's results written out (on x86 the same cases run
// against the unit itself in convert_x87_test.cc).
#include <gtest/gtest.h>
#include <stdint.h>

#include "convert/extended.h"
#include "test_values.h"

namespace {

// The integer bit of the 64-bit significand, stored explicitly and set in each normal value. Bits
// takes the sign and biased exponent, then the significand, for a value of significand *
// 2^(exponent - 16383 - 63). Bits(0x4002, 0xA000000000000000) is thus 1.25 * 2^3 = 10.
const uint64_t Top = uint64_t{1} << 63;
const Extended One = Bits(0x3FFF, Top);
const Extended OneAndAHalf = Bits(0x3FFF, 0xC000000000000000);
// Exponent field 0x7FFE is the last finite one; 0x7FFF is kept for infinities and NaNs.
const Extended Largest = Bits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
const Extended SmallestNormal = Bits(0x0001, Top);
// Exponent field 0 has the same scale as field 1, so this is 2^-16445, and field 0 with Top set
// equals SmallestNormal.
const Extended SmallestDenormal = Bits(0x0000, 1);
const Extended Infinity = Bits(0x7FFF, Top);
// The answer to an invalid operation: sign set, bit 62 set, no payload.
const Extended DefaultNaN = Bits(0xFFFF, 0xC000000000000000);
// The payload 0x123 and the clear sign tell a NaN passed through from a freshly made DefaultNaN.
const Extended QuietNaN = Bits(0x7FFF, 0xC000000000000123);
// Bit 62 is clear, which makes it signaling; quieting sets that bit and keeps the payload, giving
// 0xC000000000000001.
const Extended SignalingNaN = Bits(0x7FFF, 0x8000000000000001);

struct BinaryCase {
  Extended a, b, want;
  const char* note;
};

TEST(ConvertExtended, Multiply) {
  // The first tie is 0x8000000000000001 * 1.5 = 0xC000000000000001.8, halfway between an odd and
  // an even significand, so it goes up to 2. The denormal row catches double rounding: its product
  // lies just above 2^-16446, but rounding to 64 bits first would give exactly 2^-16446, a tie
  // that then falls to zero.
  const BinaryCase cases[] = {
      {Bits(0x3FFF, Top | 1), OneAndAHalf, Bits(0x3FFF, 0xC000000000000002), "a tie at the 64th bit: up to even"},
      {Bits(0x3FFF, Top | 3), OneAndAHalf, Bits(0x3FFF, 0xC000000000000004), "a tie: down to even"},
      {Bits(0x3FFF, 0xFFFFFFFFFFFFFFFF), Bits(0x3FFF, Top | 1), Bits(0x4000, Top),
       "rounds up into the next binade"},
      {Largest, Bits(0x4002, 0xA000000000000000), Infinity, "the largest finite value times ten"},
      {Bits(0xFFFE, 0xFFFFFFFFFFFFFFFF), Bits(0x4002, 0xA000000000000000), Bits(0xFFFF, Top), "to -infinity"},
      {Bits(0x0000, 0x7FFFFFFFFFFFFFFF), Bits(0x3FFF, Top | 1), SmallestNormal, "a denormal rounds up to normal"},
      {Bits(0x0001, Top | 1), Bits(0x3FBE, 0xFFFFFFFFFFFFFFFF), SmallestDenormal,
       "rounded once at the denormal position: just above half the smallest denormal"},
      {SmallestNormal, SmallestNormal, Bits(0x0000, 0), "far below the range: zero"},
      {Bits(0x8000, 0), Bits(0x4001, 0xA000000000000000), Bits(0x8000, 0), "-0 times 5"},
      {Bits(0x0000, 0), Infinity, DefaultNaN, "zero times infinity"},
      {Infinity, Bits(0xBFFF, Top), Bits(0xFFFF, Top), "infinity times -1"},
      {SignalingNaN, One, Bits(0x7FFF, 0xC000000000000001), "a signaling NaN comes back quiet"},
      {SignalingNaN, QuietNaN, QuietNaN, "the quiet NaN wins"},
      {Bits(0x7FFF, 0xC000000000000001), QuietNaN, QuietNaN, "of two quiet NaNs the larger significand"},
      {Bits(0xFFFF, 0xC000000000000123), QuietNaN, QuietNaN, "equal significands: the positive one"},
      {Bits(0x3FFF, 0x4000000000000000), One, DefaultNaN, "an unnormal is refused"},
      {Bits(0x0000, Top), One, SmallestNormal, "a pseudo-denormal is taken at its value"},
  };
  for (const BinaryCase& c : cases) {
    // Comparing encodings tells -0 from 0 and one NaN from another, which a floating-point
    // comparison cannot do.
    EXPECT_EQ(Hex(ExtendedMultiply(c.a, c.b)), Hex(c.want)) << c.note;
  }
}

TEST(ConvertExtended, Divide) {
  const Extended Two = Bits(0x4000, Top);
  // Denormal quotients round in units of the smallest denormal: 3 / 2 = 1.5 units goes to the even
  // 2, and 1 / 2 = 0.5 goes to 0. A nonzero finite value over zero gives an infinity signed by
  // both operands, while zero over zero is invalid.
  const BinaryCase cases[] = {
      {One, Bits(0x4000, 0xC000000000000000), Bits(0x3FFD, 0xAAAAAAAAAAAAAAAB), "1 / 3 rounds up"},
      {Bits(0x4000, 0xC000000000000000), Bits(0x4000, 0xC000000000000000), One, "exact"},
      {SmallestNormal, Two, Bits(0x0000, 0x4000000000000000), "the smallest normal halved: a denormal"},
      {SmallestDenormal, Two, Bits(0x0000, 0), "half the smallest denormal: a tie, to even zero"},
      {Bits(0x0000, 3), Two, Bits(0x0000, 2), "1.5 smallest denormals: a tie, to even 2"},
      {Bits(0x0000, 1), Bits(0x3FFF, 0xC000000000000000), SmallestDenormal, "2/3 of the smallest: up"},
      {Largest, Bits(0x3FFE, Top), Infinity, "the largest finite value over 0.5"},
      {One, Bits(0x0000, 0), Infinity, "one over zero"},
      {One, Bits(0x8000, 0), Bits(0xFFFF, Top), "one over -0"},
      {Bits(0x0000, 0), Bits(0x0000, 0), DefaultNaN, "zero over zero"},
      {Infinity, Infinity, DefaultNaN, "infinity over infinity"},
      {Bits(0xBFFF, Top), Infinity, Bits(0x8000, 0), "-1 over infinity"},
      {QuietNaN, Bits(0x0000, 0), QuietNaN, "a NaN over zero stays that NaN"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(Hex(ExtendedDivide(c.a, c.b)), Hex(c.want)) << c.note;
  }
}

TEST(ConvertExtended, ToInt64RoundsToNearestEvenWithinTheSignedRange) {
  // The range is judged after rounding: 2^63 - 0.5 ties to the even 2^63, which no longer fits. In
  // 4294967295.5 the round-up has to carry out of the low 32 bits. The row for -2^63 names
  // INT64_MIN because there it is a true result, not a refusal.
  const struct {
    Extended x;
    int64_t integer;
    const char* note;
  } cases[] = {
      {Bits(0x4000, 0xA000000000000000), 2, "2.5: ties to even"},
      {Bits(0x4000, 0xE000000000000000), 4, "3.5"},
      {Bits(0xC000, 0xA000000000000000), -2, "-2.5"},
      {Bits(0xBFFF, 0xC000000000000000), -2, "-1.5"},
      {Bits(0xBFFE, Top), 0, "-0.5"},
      {Bits(0x3FFE, Top | 1), 1, "just above one half"},
      {Bits(0x3FFD, 0xFFFFFFFFFFFFFFFF), 0, "just below one half"},
      {SmallestDenormal, 0, "a denormal"},
      {Bits(0x8000, 0), 0, "-0"},
      {Bits(0x403D, 0xFFFFFFFFFFFFFFFF), IntegerIndefinite, "2^63 - 0.5 rounds to 2^63"},
      {Bits(0xC03E, Top), INT64_MIN, "-2^63 is in range"},
      {Bits(0xC03E, Top | 1), IntegerIndefinite, "below -2^63"},
      {Bits(0x403D, 0xFFFFFFFFFFFFFFFE), INT64_MAX, "2^63 - 1 is in range"},
      {Bits(0x401E, 0xFFFFFFFF80000000), 4294967296, "4294967295.5 rounds to 2^32"},
      {Bits(0x403F, Top), IntegerIndefinite, "2^64"},
      {Bits(0x407E, Top), IntegerIndefinite, "2^127, the reader's overflow value"},
      {Bits(0xC07E, Top), IntegerIndefinite, "-2^127"},
      {Infinity, IntegerIndefinite, "infinity"},
      {Bits(0xFFFF, Top), IntegerIndefinite, "-infinity"},
      {QuietNaN, IntegerIndefinite, "a quiet NaN"},
      {SignalingNaN, IntegerIndefinite, "a signaling NaN"},
      {Bits(0x4002, 0x4000000000000000), IntegerIndefinite, "an unnormal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedToInt64(c.x), c.integer) << c.note;
  }
}

TEST(ConvertExtended, FromIntegersAndNegate) {
  EXPECT_EQ(Hex(ExtendedFromUnsigned(0)), Hex(Bits(0x0000, 0)));
  // The top set bit of 10 is bit 3, so the exponent is 0x3FFF + 3 and the significand is 10
  // shifted left by 60.
  EXPECT_EQ(Hex(ExtendedFromUnsigned(10)), Hex(Bits(0x4002, 0xA000000000000000)));
  // All 64 bits fit the significand, so even the largest integer converts without rounding.
  EXPECT_EQ(Hex(ExtendedFromUnsigned(~uint64_t{0})), Hex(Bits(0x403E, 0xFFFFFFFFFFFFFFFF)));
  // The magnitude 2^63 has no int64_t form, so negating the argument as a signed value would
  // overflow.
  EXPECT_EQ(Hex(ExtendedFromSigned(INT64_MIN)), Hex(Bits(0xC03E, Top)));
  EXPECT_EQ(Hex(ExtendedFromSigned(-1)), Hex(Bits(0xBFFF, Top)));
  EXPECT_EQ(Hex(ExtendedFromSigned(0)), Hex(Bits(0x0000, 0))) << "no negative zero from an integer";
  // Negation flips the sign bit; subtracting from zero would give +0 here.
  EXPECT_EQ(Hex(ExtendedNegate(Bits(0x0000, 0))), Hex(Bits(0x8000, 0)));
  EXPECT_EQ(Hex(ExtendedNegate(QuietNaN)), Hex(Bits(0xFFFF, 0xC000000000000123))) << "a NaN's sign flips too";
}

}  // namespace
