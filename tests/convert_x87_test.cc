// The integer extended arithmetic held against the x87 unit, bit for bit, for
// every operation the reader and the conversion use: first on a set of hard
// operands taken in every pair, then on millions of random pairs drawn across
// the whole exponent range. Built on x86 and x86-64 only.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "convert/address.h"
#include "convert/float_env.h"
#include "convert/number.h"
#include "convert/x87.h"

namespace {

using Soft = SoftExtended;
using X87 = X87Extended;

class ConvertX87 : public ::testing::Test {
 protected:
  void SetUp() override { X87::SetEnvironment(); }
};

std::string Hex(Extended x) {
  char out[32];
  snprintf(out, sizeof out, "%04x:%016llx", x.signExponent, static_cast<unsigned long long>(x.significand));
  return out;
}

Extended Make(uint16_t signExponent, uint64_t significand) { return Extended{significand, signExponent}; }

// Every operation on a and b (and the unary ones on a) by both; the first
// disagreement as text, or "".
std::string Disagreement(Extended a, Extended b) {
  struct Binary {
    const char* name;
    Extended (*soft)(Extended, Extended);
    Extended (*x87)(Extended, Extended);
  } binaries[] = {{"Multiply", Soft::Multiply, X87::Multiply}, {"Divide", Soft::Divide, X87::Divide}};
  for (const Binary& op : binaries) {
    Extended s = op.soft(a, b), x = op.x87(a, b);
    if (s != x) return std::string(op.name) + " gives " + Hex(s) + ", the x87 " + Hex(x);
  }
  Extended s = Soft::RoundToIntegral(a), x = X87::RoundToIntegral(a);
  if (s != x) return "RoundToIntegral gives " + Hex(s) + ", the x87 " + Hex(x);
  if (Soft::ToInt64(a) != X87::ToInt64(a)) {
    return "ToInt64 gives " + std::to_string(Soft::ToInt64(a)) + ", the x87 " + std::to_string(X87::ToInt64(a));
  }
  if (Soft::Compare(a, b) != X87::Compare(a, b)) {
    return "Compare gives " + std::to_string(Soft::Compare(a, b)) + ", the x87 " +
           std::to_string(X87::Compare(a, b));
  }
  return "";
}

const uint64_t Top = uint64_t{1} << 63;

// Operands where the rounding, the range or the kind of value is at stake.
const struct {
  Extended x;
  const char* note;
} HardOperands[] = {
    {Make(0x3FFF, Top), "1"},
    {Make(0xBFFF, Top), "-1"},
    {Make(0x3FFF, Top | 1), "1 + 2^-63: the next above 1"},
    {Make(0x3FFF, Top | 3), "1 + 3 * 2^-63"},
    {Make(0x3FFF, 0xC000000000000000), "1.5: with 1 + 2^-63 a tie at the 64th bit"},
    {Make(0x3FFE, 0xFFFFFFFFFFFFFFFF), "the largest below 1"},
    {Make(0x3FFF, 0xFFFFFFFFFFFFFFFF), "the largest below 2: carries into the next binade"},
    {Make(0x4000, 0xC000000000000000), "3"},
    {Make(0x4002, 0xA000000000000000), "10"},
    {Make(0x4000, 0xA000000000000000), "2.5: a tie for the integer rounding"},
    {Make(0xC000, 0xA000000000000000), "-2.5"},
    {Make(0x3FFE, Top), "0.5"},
    {Make(0xBFFE, Top), "-0.5"},
    {Make(0x3FFD, 0xFFFFFFFFFFFFFFFF), "just below 0.5"},
    {Make(0x403E, Top), "2^63: beyond the signed range"},
    {Make(0xC03E, Top), "-2^63: in the signed range"},
    {Make(0x403D, 0xFFFFFFFFFFFFFFFF), "2^63 - 0.5: rounds to 2^63"},
    {Make(0xC03E, Top | 1), "below -2^63"},
    {Make(0x403F, Top | 1), "2^64 + 2: integral"},
    {Make(0x407E, Top), "2^127, the reader's overflow value"},
    {Make(0x7FFE, 0xFFFFFFFFFFFFFFFF), "the largest finite value"},
    {Make(0xFFFE, 0xFFFFFFFFFFFFFFFF), "its negative"},
    {Make(0x7FFD, Top), "a quarter of the range's top"},
    {Make(0x0001, Top), "the smallest normal"},
    {Make(0x0001, 0xFFFFFFFFFFFFFFFF), "the smallest normal's binade, top"},
    {Make(0x0000, 0x7FFFFFFFFFFFFFFF), "the largest denormal"},
    {Make(0x0001, Top | 1), "the smallest normal's next"},
    {Make(0x3FBE, 0xFFFFFFFFFFFFFFFF), "(1 - 2^-64) * 2^-64: with the one above, rounded once to a denormal"},
    {Make(0x0000, 0x4000000000000001), "a denormal"},
    {Make(0x0000, 3), "3 smallest denormals"},
    {Make(0x0000, 1), "the smallest denormal"},
    {Make(0x8000, 1), "its negative"},
    {Make(0x0000, Top), "a pseudo-denormal"},
    {Make(0x0000, 0), "0"},
    {Make(0x8000, 0), "-0"},
    {Make(0x7FFF, Top), "infinity"},
    {Make(0xFFFF, Top), "-infinity"},
    {Make(0x7FFF, 0xC000000000000000), "a quiet NaN"},
    {Make(0xFFFF, 0xC000000000000000), "the default NaN"},
    {Make(0x7FFF, 0xC000000000000123), "a quiet NaN with a larger significand"},
    {Make(0xFFFF, 0xC000000000000123), "the same, negative"},
    {Make(0x7FFF, 0x8000000000000001), "a signaling NaN"},
    {Make(0xFFFF, 0xA000000000000000), "a negative signaling NaN with a larger significand"},
    {Make(0x3FFF, 0x4000000000000000), "an unnormal (no integer bit)"},
    {Make(0x7FFF, 0), "a pseudo-infinity"},
    {Make(0x7FFF, 0x4000000000000000), "a pseudo-NaN"},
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
    EXPECT_EQ(Soft::FromUnsigned(u), X87::FromUnsigned(u)) << u;
    int64_t i = static_cast<int64_t>(u);
    EXPECT_EQ(Soft::FromSigned(i), X87::FromSigned(i)) << i;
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
  return Make(static_cast<uint16_t>(sign | exponent), significand);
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

// The whole reader and conversion through both, on texts that reach every path.
TEST_F(ConvertX87, ReaderAndConversionAgree) {
  std::mt19937_64 random(4933);
  const char Alphabet[] = "0123456789.+-eEdD&HhOoBb?% \t";
  std::vector<std::string> texts = {"1E4931", "9.9E4931", "1E-4932", "1E-4950", "1E-4951", "1E-4940",
                                    "123456789012345678E-4950", "9223372036854775807", "&HFFFFFFFFFFFFFFFF",
                                    "3.2322355E9", "0.49999999999999999997", "4294967295.5"};
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (random() % 2) {
      text = std::to_string(random() >> (random() % 64)) + "E" + (random() % 2 ? "-" : "") +
             std::to_string(random() % 5000);
    } else {
      for (int n = random() % 24; n > 0; --n) text += Alphabet[random() % (sizeof Alphabet - 1)];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    TextView view{text.data(), static_cast<uint32_t>(text.size())};
    ASSERT_EQ(Hex(ReadNumberTextWith<Soft>(view)), Hex(ReadNumberTextWith<X87>(view))) << "\"" << text << "\"";
    Text soft = ToDottedAddressWith<Soft>(view), x87 = ToDottedAddressWith<X87>(view);
    ASSERT_EQ(std::string(soft.bytes ? soft.bytes : "", soft.length),
              std::string(x87.bytes ? x87.bytes : "", x87.length))
        << "\"" << text << "\"";
    TextFree(&soft);
    TextFree(&x87);
  }
}

unsigned short ControlWord() {
  unsigned short word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

TEST(ConvertFloatEnvironment, LoadsControlWord037F) {
  // Start from the 53-bit precision that Windows gives a process, rounding up.
  const unsigned short Other = 0x0A7F;
  __asm__ __volatile__("fldcw %0" : : "m"(Other));
  EXPECT_EQ(ControlWord(), 0x0A7F);
  SetFloatEnvironment();
  EXPECT_EQ(ControlWord(), 0x037F) << "64-bit significand, round to nearest, all masked";
  // With it, the 19-digit example keeps its 18 digits exactly (53 bits could not).
  EXPECT_EQ(ReadNumberText(View("9223372036854775807")), X87::FromUnsigned(9223372036854775800u));
}

}  // namespace
