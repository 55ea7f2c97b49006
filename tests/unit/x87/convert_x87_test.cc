// The integer extended arithmetic held against the x87 unit, bit for bit, for
// every operation the reader and the conversion use: first on a set of hard
// operands taken in every pair, then on millions of random pairs drawn across
// the whole exponent range; and the reader shown to compute the same whatever
// the x87 control word says. Built on x86 and x86-64 only.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "convert/address.h"
#include "convert/extended.h"
#include "convert/number.h"
#include "test_values.h"
#include "x87_extended.h"

namespace {

class ConvertX87 : public ::testing::Test {
 protected:
  void SetUp() override { SetX87ControlWord(X87ExtendedControlWord); }
};

// Every operation on a and b (and the unary ones on a) by both; the first
// disagreement as text, or "".
std::string Disagreement(Extended a, Extended b) {
  struct Binary {
    const char* name;
    Extended (*integer)(Extended, Extended);
    Extended (*x87)(Extended, Extended);
  } binaries[] = {{"Multiply", ExtendedMultiply, X87Multiply}, {"Divide", ExtendedDivide, X87Divide}};
  for (const Binary& op : binaries) {
    Extended mine = op.integer(a, b), x87 = op.x87(a, b);
    if (mine != x87) return std::string(op.name) + " gives " + Hex(mine) + ", the x87 " + Hex(x87);
  }
  Extended negated = ExtendedNegate(a), x87Negated = X87Negate(a);
  if (negated != x87Negated) return "Negate gives " + Hex(negated) + ", the x87 " + Hex(x87Negated);
  if (ExtendedToInt64(a) != X87ToInt64(a)) {
    return "ToInt64 gives " + std::to_string(ExtendedToInt64(a)) + ", the x87 " + std::to_string(X87ToInt64(a));
  }
  return "";
}

const uint64_t Top = uint64_t{1} << 63;

// Operands where the rounding, the range or the kind of value is at stake.
const struct {
  Extended x;
  const char* note;
} HardOperands[] = {
    {Bits(0x3FFF, Top), "1"},
    {Bits(0xBFFF, Top), "-1"},
    {Bits(0x3FFF, Top | 1), "1 + 2^-63: the next above 1"},
    {Bits(0x3FFF, Top | 3), "1 + 3 * 2^-63"},
    {Bits(0x3FFF, 0xC000000000000000), "1.5: with 1 + 2^-63 a tie at the 64th bit"},
    {Bits(0x3FFE, 0xFFFFFFFFFFFFFFFF), "the largest below 1"},
    {Bits(0x3FFF, 0xFFFFFFFFFFFFFFFF), "the largest below 2: carries into the next binade"},
    {Bits(0x4000, 0xC000000000000000), "3"},
    {Bits(0x4002, 0xA000000000000000), "10"},
    {Bits(0x4000, 0xA000000000000000), "2.5: a tie for the integer rounding"},
    {Bits(0xC000, 0xA000000000000000), "-2.5"},
    {Bits(0x3FFE, Top), "0.5"},
    {Bits(0xBFFE, Top), "-0.5"},
    {Bits(0x3FFD, 0xFFFFFFFFFFFFFFFF), "just below 0.5"},
    {Bits(0x403E, Top), "2^63: beyond the signed range"},
    {Bits(0xC03E, Top), "-2^63: in the signed range"},
    {Bits(0x403D, 0xFFFFFFFFFFFFFFFF), "2^63 - 0.5: rounds to 2^63"},
    {Bits(0xC03E, Top | 1), "below -2^63"},
    {Bits(0x403F, Top | 1), "2^64 + 2: integral"},
    {Bits(0x407E, Top), "2^127, the reader's overflow value"},
    {Bits(0x7FFE, 0xFFFFFFFFFFFFFFFF), "the largest finite value"},
    {Bits(0xFFFE, 0xFFFFFFFFFFFFFFFF), "its negative"},
    {Bits(0x7FFD, Top), "a quarter of the range's top"},
    {Bits(0x0001, Top), "the smallest normal"},
    {Bits(0x0001, 0xFFFFFFFFFFFFFFFF), "the smallest normal's binade, top"},
    {Bits(0x0000, 0x7FFFFFFFFFFFFFFF), "the largest denormal"},
    {Bits(0x0001, Top | 1), "the smallest normal's next"},
    {Bits(0x3FBE, 0xFFFFFFFFFFFFFFFF), "(1 - 2^-64) * 2^-64: with the one above, rounded once to a denormal"},
    {Bits(0x0000, 0x4000000000000001), "a denormal"},
    {Bits(0x0000, 3), "3 smallest denormals"},
    {Bits(0x0000, 1), "the smallest denormal"},
    {Bits(0x8000, 1), "its negative"},
    {Bits(0x0000, Top), "a pseudo-denormal"},
    {Bits(0x0000, 0), "0"},
    {Bits(0x8000, 0), "-0"},
    {Bits(0x7FFF, Top), "infinity"},
    {Bits(0xFFFF, Top), "-infinity"},
    {Bits(0x7FFF, 0xC000000000000000), "a quiet NaN"},
    {Bits(0xFFFF, 0xC000000000000000), "the default NaN"},
    {Bits(0x7FFF, 0xC000000000000123), "a quiet NaN with a larger significand"},
    {Bits(0xFFFF, 0xC000000000000123), "the same, negative"},
    {Bits(0x7FFF, 0x8000000000000001), "a signaling NaN"},
    {Bits(0xFFFF, 0xA000000000000000), "a negative signaling NaN with a larger significand"},
    {Bits(0x3FFF, 0x4000000000000000), "an unnormal (no integer bit)"},
    {Bits(0x7FFF, 0), "a pseudo-infinity"},
    {Bits(0x7FFF, 0x4000000000000000), "a pseudo-NaN"},
};

TEST_F(ConvertX87, HardOperandsInEveryPair) {
  for (const auto& a : HardOperands) {
    for (const auto& b : HardOperands) {
      std::string fault = Disagreement(a.x, b.x);
      EXPECT_EQ(fault, "") << "a = " << Hex(a.x) << " (" << a.note << "), b = " << Hex(b.x) << " ("
                           << b.note << ")";
    }
  }
}

TEST_F(ConvertX87, FromIntegers) {
  std::vector<uint64_t> values = {0, 1, 2, 3, 10, 0xFFFFFFFF, Top - 1, Top, Top + 1, ~uint64_t{0}};
  for (int shift = 0; shift < 64; ++shift) values.push_back((~uint64_t{0}) >> shift);
  for (uint64_t u : values) {
    EXPECT_EQ(Hex(ExtendedFromUnsigned(u)), Hex(X87FromUnsigned(u))) << u;
    int64_t i = static_cast<int64_t>(u);
    EXPECT_EQ(Hex(ExtendedFromSigned(i)), Hex(X87FromSigned(i))) << i;
  }
}

// An operand of a random kind: mostly finite values of any exponent, with more
// weight on the ends of the range and on significands whose low bits are clear
// (their products and quotients are exact, tied or just off a tie).
Extended RandomOperand(std::mt19937_64& random) {
  uint64_t bits = random();
  uint64_t significand = random() | Top;
  switch (bits % 8) {
    case 0: significand &= ~uint64_t{0} << (random() % 64); break;
    case 1: significand >>= random() % 64; break;  // a denormal, or an unnormal off the bottom
    default: break;
  }
  unsigned exponent;
  switch ((bits >> 8) % 16) {
    case 0: exponent = 0; break;
    case 1: exponent = 1 + random() % 64; break;
    case 2: exponent = 0x7FFE - random() % 64; break;
    case 3: exponent = 0x7FFF; break;
    case 4: exponent = 0x3FFF + random() % 128 - 64; break;
    default: exponent = random() % 0x8000; break;
  }
  if (exponent == 0 && (bits >> 16) % 2) significand >>= 1 + random() % 63;
  uint16_t sign = (bits >> 20) % 2 ? 0x8000 : 0;
  return Bits(static_cast<uint16_t>(sign | exponent), significand);
}

TEST_F(ConvertX87, RandomPairsAcrossTheRange) {
  std::mt19937_64 random(20261222);
  const int Count = 2000000;
  int shown = 0;
  for (int i = 0; i < Count && shown < 10; ++i) {
    Extended a = RandomOperand(random);
    Extended b = RandomOperand(random);
    int ea = a.signExponent & 0x7FFF;
    int eb = -1;
    switch (random() % 8) {
      case 0: eb = 0x7FFE + 0x3FFF - ea + static_cast<int>(random() % 5) - 2; break;  // a product near the top
      case 1: eb = 0x3FFF - ea - static_cast<int>(random() % 70) + 4; break;  // a product near the bottom
      case 2: eb = ea - 0x3FFF + static_cast<int>(random() % 70) - 4; break;  // a quotient near the bottom
      default: break;
    }
    if (eb > 0 && eb < 0x7FFF) b.signExponent = static_cast<uint16_t>((b.signExponent & 0x8000) | eb);
    std::string fault = Disagreement(a, b);
    if (!fault.empty()) {
      ++shown;
      ADD_FAILURE() << "pair " << i << ": a = " << Hex(a) << ", b = " << Hex(b) << ": " << fault;
    }
  }
}

// The conversion computes in integer code and sets no floating-point
// environment, so what the x87 control word says changes nothing: here it asks
// for the 53-bit significand and the rounding up that no conversion may use
// (Windows starts a process with a 53-bit significand).
TEST_F(ConvertX87, TheReaderComputesTheSameWhateverTheControlWord) {
  std::mt19937_64 random(4933);
  const char Alphabet[] = "0123456789.+-eEdD&HhOoBb?% \t";
  std::vector<std::string> texts = {"9223372036854775807", "1E4931", "9.9E4931", "1E-4932", "1E-4951",
                                    "123456789012345678E-4950", "3.2322355E9", "0.49999999999999999997",
                                    "4294967295.5", "&HFFFFFFFFFFFFFFFF", "2.5", "-1.5"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (random() % 2) {
      text = std::to_string(random() >> (random() % 64)) + "E" + (random() % 2 ? "-" : "") +
             std::to_string(random() % 5000);
    } else {
      for (int n = random() % 24; n > 0; --n) text += Alphabet[random() % (sizeof Alphabet - 1)];
    }
    texts.push_back(text);
  }
  std::vector<std::string> values, addresses;
  for (const std::string& text : texts) {
    values.push_back(Hex(ReadNumberText(V(text))));
    Text address = ToDottedAddress(V(text));
    addresses.push_back(Str(View(address)));
    TextFree(&address);
  }

  SetX87ControlWord(X87OtherControlWord);
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(Hex(ReadNumberText(V(texts[i]))), values[i]) << Escaped(texts[i]);
    Text address = ToDottedAddress(V(texts[i]));
    ASSERT_EQ(Str(View(address)), addresses[i]) << Escaped(texts[i]);
    TextFree(&address);
  }
  EXPECT_EQ(X87ControlWord(), X87OtherControlWord) << "the conversion leaves the control word alone";
  // With 53 bits the 19-digit example could not keep its 18 digits exactly.
  EXPECT_EQ(Hex(ReadNumberText(View("9223372036854775807"))), Hex(X87FromUnsigned(9223372036854775800u)));
  SetX87ControlWord(X87ExtendedControlWord);
}

}  // namespace
