// The numeric text reader: tables of texts and the values they read as, the
// limits of its digits and exponents, and an independent exact check of the
// table of powers of ten.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "convert/extended.h"
#include "convert/number.h"
#include "test_values.h"

namespace {

long double Read(const std::string& text) { return ToLongDouble(ReadNumberText(V(text))); }

long double Power(int k) { return ToLongDouble(PowerOfTen(k)); }

// a x b rounded as the reader rounds it.
Extended Times(Extended a, Extended b) { return ExtendedMultiply(a, b); }
Extended Whole(uint64_t u) { return ExtendedFromUnsigned(u); }

// The bits of an 80-bit extended value.
struct ExtendedBits {
  uint64_t significand;  // with its explicit integer bit
  int exponent;          // unbiased: value = significand * 2^(exponent - 63)
  bool negative;
};

ExtendedBits BitsOf(long double value) {
  Extended x = ToExtended(value);
  ExtendedBits bits;
  bits.significand = x.significand;
  unsigned signExponent = x.signExponent;
  bits.negative = (signExponent & 0x8000u) != 0;
  bits.exponent = static_cast<int>(signExponent & 0x7FFFu) - 16383;
  return bits;
}

struct Case {
  const char* text;
  long double value;
  const char* note;
};

void ExpectReads(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_PRED_FORMAT2(SameValue, Read(c.text), Nearest(c.value)) << "text " << Escaped(c.text) << " " << c.note;
  }
}

// --- Decimal form --------------------------------------------------------------

TEST(ConvertNumber, LeadingBlanks) {
  ExpectReads({
      {"  +12.5e1x", 125.0L, "two spaces, sign, fraction, exponent, junk"},
      {"\t+12.5e1x", 125.0L, "a tab is skipped"},
      {"\n+12.5e1x", 125.0L, "a line feed is skipped"},
      {" \t\n \t12", 12.0L, "any mix of the three"},
      {"\r+12.5e1x", 0.0L, "a carriage return is not skipped"},
      {"\f12", 0.0L, "nor a form feed"},
      {"\xA0" "12", 0.0L, "nor the non-breaking space"},
      {"\v12", 0.0L, "nor a vertical tab"},
      {"  3232235521", 3232235521.0L, "two spaces"},
      {"\t3232235521", 3232235521.0L, "a tab"},
      {"\r3232235521", 0.0L, "a carriage return"},
      {"   ", 0.0L, "all blank"},
  });
}

TEST(ConvertNumber, SignAndMantissa) {
  ExpectReads({
      {"3232235521", 3232235521.0L, ""},
      {"+3232235521", 3232235521.0L, ""},
      {"-5", -5.0L, ""},
      {"+-5", 0.0L, "a second sign ends the number"},
      {"-+5", 0.0L, ""},
      {"- 1", 0.0L, "a blank after the sign ends the number"},
      {"3232235521xyz", 3232235521.0L, "junk after the number is ignored"},
      {"3,232,235,521", 3.0L, "a comma ends the number"},
      {"32 32", 32.0L, "a blank ends the number"},
      {"0003232235521", 3232235521.0L, "leading zeros"},
      {"00.00100", 0.001L, "the point two zeros before the first of three significant digits"},
      {"5.", 5.0L, "point at the end"},
      {".5", 0.5L, "the point right before the first significant digit"},
      {"0.001", 0.001L, "the point two zeros before the first significant digit"},
      {"1.2.3", 1.2L, "a second point ends the mantissa"},
      {"192.168.0.1", 192.168L, ""},
      {"0.6", 0.6L, ""},
      {"3.232235521E9", 3232235521.0L, ""},
      {"3.2322355E9", 3232235500.0L, ""},
  });
}

TEST(ConvertNumber, NoDigitsReadsZero) {
  ExpectReads({
      {"", 0.0L, "the empty text"},
      {"+", 0.0L, ""},
      {"-", 0.0L, ""},
      {".", 0.0L, ""},
      {"-.", 0.0L, ""},
      {"E5", 0.0L, "an exponent without mantissa"},
      {".E5", 0.0L, ""},
      {"abc", 0.0L, ""},
      {"0", 0.0L, ""},
      {"-&H10", 0.0L, "a sign before & makes it decimal text without digits"},
  });
  EXPECT_PRED_FORMAT2(SameValue, ToLongDouble(ReadNumberText(TextView{nullptr, 0})), 0.0L) << "no bytes at all";
}

TEST(ConvertNumber, NegativeZero) {
  // "-0" gives negative zero; every later step treats it as 0.
  for (const char* text : {"-0", "-0.000", "-0E5000", "-.0"}) {
    long double x = Read(text);
    EXPECT_PRED_FORMAT2(SameValue, x, 0.0L) << text;
    EXPECT_TRUE(BitsOf(x).negative) << text;
  }
  EXPECT_FALSE(BitsOf(Read("0")).negative);
}

TEST(ConvertNumber, SignificantDigitLimit) {
  ExpectReads({
      {"9223372036854775807", 9223372036854775800.0L, "the 19th digit is dropped, not rounded in"},
      {"999999999999999999", 999999999999999999.0L, "18 digits are kept exactly"},
      {"9999999999999999999", 9999999999999999990.0L, "19 nines: the last is dropped"},
      {"1234567890123456789.9", 1234567890123456780.0L, "dropped digits after the point too"},
      {"0.000000000000000000001E21", 1.0L, "zeros before the first significant digit"},
      {"0000000000000000000000000000000000000012", 12.0L, "many leading zeros"},
      {"100000000000000000000000", 1e23L, "zeros beyond the 18th count as significant digits"},
      {"1.00000000000000000000000", 1.0L, "and after the point"},
  });
}

// Long runs of digits, each against a short text of the same value: runs of
// every length up to past the reader's blocks of 16 and 64 bytes, and as long as
// a Linux command line lets one argument be.
TEST(ConvertNumber, LongDigitRunsReadAsTheirShortForms) {
  std::vector<size_t> lengths;
  for (size_t k = 0; k <= 140; ++k) lengths.push_back(k);
  lengths.push_back(1000);
  lengths.push_back(131072);
  const std::string pattern = "1234567890";
  for (size_t k : lengths) {
    const std::string zeros(k, '0');
    std::string digits;  // k digits of a pattern with zeros and nines
    for (size_t i = 0; i < k; ++i) digits += pattern[i % pattern.size()];
    // 1 and k zeros, as the reader takes it: its first 18 digits times a power of ten.
    const std::string power = k < 17 ? "1E" + std::to_string(k) : "1" + std::string(17, '0') + "E" + std::to_string(k - 17);
    const struct {
      std::string text, sameAs;
    } cases[] = {
        {zeros + "3232235521", "3232235521"},  // leading zeros are no significant digits
        {"0." + zeros + "5", "5E-" + std::to_string(k + 1)},  // zeros after the point move it
        {"-" + zeros, k == 0 ? "0" : "-0"},  // a sign alone is no number
        {zeros + "." + zeros, "0"},
        {"1" + zeros, power},  // zeros beyond the first digit count, past the 18th too
        {"1" + zeros + ".5", k >= 17 ? power : ""},  // the 5 is the 19th digit or later: dropped
        {"7" + digits + "." + digits + "9", k >= 17 ? "7" + digits.substr(0, 17) + "E" + std::to_string(k - 17) : ""},
        {"1E" + zeros + "5", "1E5"},      // zeros before the exponent's first digit
        {"1E-" + zeros + "12", "1E-12"},
        {"1E1" + zeros, k >= 4 ? "1E9999" : "1E1" + zeros},  // saturated at 9999, however long
        {"&H" + zeros + "FFFF", k == 0 ? "-1" : "65535"},  // a first digit 0 makes the value 64-bit
        {"&B" + zeros + "1" + std::string(64, '0'), "0"},  // zeros never overflow, the 65th bit does
        {"&O" + zeros + "17", "15"},
    };
    for (const auto& c : cases) {
      if (c.sameAs.empty()) continue;  // no shorter text of the same value
      ASSERT_EQ(Hex(ReadNumberText(V(c.text))), Hex(ReadNumberText(V(c.sameAs))))
          << "run of " << k << ": " << Escaped(c.text.substr(0, 60)) << (c.text.size() > 60 ? "..." : "") << " as "
          << Escaped(c.sameAs);
    }
  }
}

TEST(ConvertNumber, Exponent) {
  ExpectReads({
      {"1E5", 100000.0L, ""},
      {"1e5", 100000.0L, ""},
      {"1D5", 100000.0L, "D is an exponent letter"},
      {"1d5", 100000.0L, ""},
      {"1E+5", 100000.0L, ""},
      {"1E-5", 0.00001L, ""},
      {"1E", 1.0L, "no digit after the letter: the mantissa stands"},
      {"1E+", 1.0L, ""},
      {"1E-x", 1.0L, ""},
      {"1E5.5", 100000.0L, "the exponent ends at the point"},
      {"1E9", 1000000000.0L, ""},
      {"1E18", 1e18L, ""},
      {"1E19", 1e19L, ""},
      {"1E0005", 100000.0L, "leading zeros in the exponent"},
      {"1E-4934", 0.0L, "point position plus exponent -4933: 0 without a division"},
      {"1E-4933", 0.0L, "through a power of ten beyond the range"},
      {"1E-99999", 0.0L, "saturates at -9999"},
  });
}

TEST(ConvertNumber, Overflow) {
  const long double TwoTo127 = 170141183460469231731687303715884105728.0L;
  ExpectReads({
      {"1E4932", TwoTo127, "point position plus exponent 4933: the overflow value"},
      {"-1E4932", -TwoTo127, "with the sign"},
      {"1E99999", TwoTo127, "the exponent saturates at 9999"},
      {"1E65536", TwoTo127, ""},
      {"1E10000", TwoTo127, "just beyond 9999"},
      {"0.1E4933", TwoTo127, "point position 0, exponent 4933"},
  });
}

TEST(ConvertNumber, LargestPowers) {
  // 1E4931 still reads as the reader's own 10^4931, the product of its table
  // entries: finite, and within a few units in the last place of the exact value
  // (1e4931L is nearest to it).
  long double x = Read("1E4931");
  EXPECT_PRED_FORMAT2(SameValue, x, Power(4931));
  long double relative = (x - 1e4931L) / 1e4931L;
  EXPECT_LT(relative < 0 ? -relative : relative, 1e-17L);
  EXPECT_PRED_FORMAT2(SameValue, Read("9.9E4931"), ToLongDouble(Times(Whole(99), PowerOfTen(4930))));
}

// --- Powers of ten -------------------------------------------------------------

TEST(ConvertNumber, PowerOfTenIsExactUpTo27) {
  unsigned __int128 exact = 1;
  for (int k = 0; k <= 27; ++k) {
    EXPECT_PRED_FORMAT2(SameValue, Power(k), static_cast<long double>(exact)) << "10^" << k;
    exact *= 10;
  }
}

// A small exact natural number: little-endian 32-bit limbs.
using Big = std::vector<uint32_t>;

Big PowerOfTenExact(int n) {
  Big big{1};
  for (int i = 0; i < n; ++i) {
    uint64_t carry = 0;
    for (uint32_t& limb : big) {
      uint64_t product = uint64_t{limb} * 10 + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) big.push_back(static_cast<uint32_t>(carry));
  }
  return big;
}

bool BitAt(const Big& big, int64_t i) { return (big[i / 32] >> (i % 32)) & 1u; }

// The exact big number rounded to 64 significant bits, ties to even.
ExtendedBits NearestExtended(const Big& big) {
  int64_t bits = 32 * static_cast<int64_t>(big.size());
  while (!BitAt(big, bits - 1)) --bits;
  ExtendedBits out{0, static_cast<int>(bits - 1), false};
  for (int64_t i = bits - 1; i >= bits - 64 && i >= 0; --i) {
    out.significand = (out.significand << 1) | (BitAt(big, i) ? 1u : 0u);
  }
  if (bits < 64) out.significand <<= (64 - bits);
  if (bits > 64) {
    bool half = BitAt(big, bits - 65);
    bool sticky = false;
    for (int64_t i = 0; i < bits - 65 && !sticky; ++i) sticky = BitAt(big, i);
    if (half && (sticky || (out.significand & 1u))) {
      if (++out.significand == 0) {  // carried out of the top bit
        out.significand = uint64_t{1} << 63;
        ++out.exponent;
      }
    }
  }
  return out;
}

TEST(ConvertNumber, TableHoldsTheNearestValues) {
  // PowerOfTen(8 * 2^j) is exactly the table entry 10^(8 * 2^j). Each is checked
  // against 10^N computed exactly with big integers and rounded here, and against
  // the compiler's own correctly rounded reading of the decimal literal.
  const long double Decimal[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                   1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
  for (int j = 0; j < 10; ++j) {
    int n = 8 << j;
    long double entry = Power(n);
    ExtendedBits want = NearestExtended(PowerOfTenExact(n));
    ExtendedBits got = BitsOf(entry);
    EXPECT_EQ(got.significand, want.significand) << "10^" << n;
    EXPECT_EQ(got.exponent, want.exponent) << "10^" << n;
    EXPECT_FALSE(got.negative);
    if (LongDoubleIsExtended) {
      EXPECT_PRED_FORMAT2(SameValue, entry, Decimal[j]) << "10^" << n;  // the literal is rounded to 64 bits only here
    }
  }
  // The two exact entries.
  EXPECT_PRED_FORMAT2(SameValue, Power(8), 100000000.0L);
  EXPECT_PRED_FORMAT2(SameValue, Power(16), 10000000000000000.0L);
}

TEST(ConvertNumber, PowerOfTenMultipliesItsTableEntriesInOneOrder) {
  // Each product rounds, so the order decides the low bits: 10^(k mod 8) first,
  // then the entries for the set bits of k div 8 from the smallest up, and
  // 10^4096, kept apart for k > 4096, last.
  EXPECT_PRED_FORMAT2(SameValue, Power(0), 1.0L);
  EXPECT_PRED_FORMAT2(SameValue, Power(7), 10000000.0L);
  EXPECT_EQ(PowerOfTen(4931),
            Times(Times(Times(Times(Whole(1000), PowerOfTen(64)), PowerOfTen(256)), PowerOfTen(512)),
                  PowerOfTen(4096)));
  EXPECT_EQ(PowerOfTen(4096 + 8), Times(PowerOfTen(8), PowerOfTen(4096)));
  EXPECT_LT(Power(4932), __builtin_infl()) << "10^4932 is still finite";
  EXPECT_GT(Power(4932), 1e4931L);
  EXPECT_PRED_FORMAT2(SameValue, Power(4933), __builtin_infl()) << "beyond the range: infinity";
  EXPECT_PRED_FORMAT2(SameValue, Power(4951), __builtin_infl());
}

// --- Radix form ----------------------------------------------------------------

TEST(ConvertNumber, RadixTable) {
  ExpectReads({
      {"&H7FFF", 32767.0L, ""},
      {"&H8000", -32768.0L, "signed 16-bit reading"},
      {"&HFFFF", -1.0L, ""},
      {"&Hffff", -1.0L, "lower-case digits"},
      {"&HFFFF%", -1.0L, "% is plain"},
      {"&H0FFFF", 65535.0L, "first digit 0: signed 64-bit"},
      {"&HFFFF&", 65535.0L, "32-bit suffix"},
      {"&HFFFF?", 65535.0L, "unsigned suffix"},
      {"&H10000", 65536.0L, ""},
      {"&H7FFFFFFF", 2147483647.0L, ""},
      {"&H80000000", -2147483648.0L, "signed 32-bit reading"},
      {"&H80000000&", -2147483648.0L, ""},
      {"&H80000000&&", 2147483648.0L, "64-bit suffix"},
      {"&HFFFFFFFF", -1.0L, ""},
      {"&H0FFFFFFFF", 4294967295.0L, ""},
      {"&HFFFFFFFF&&", 4294967295.0L, ""},
      {"&HFFFFFFFF?", 4294967295.0L, ""},
      {"&H100000000", 4294967296.0L, "2^32 or more: signed 64-bit"},
      {"&HFFFFFFFFFFFFFFFF", -1.0L, ""},
      {"&HFFFFFFFFFFFFFFFF?", 0.0L, "unsigned with bit 63 set: the reading fails"},
      {"&H10000000000000000", 0.0L, "more than 64 bits: the reading fails"},
      {"&H8000000000000000", -9223372036854775808.0L, ""},
      {"&H7FFFFFFFFFFFFFFF?", 9223372036854775807.0L, ""},
      {"&H00000000000000000000000001", 1.0L, "leading zeros never overflow"},
      {"&17", 15.0L, "no radix letter: octal"},
      {"&O17", 15.0L, ""},
      {"&Q17", 15.0L, ""},
      {"&o17", 15.0L, ""},
      {"&q17", 15.0L, ""},
      {"&B101", 5.0L, ""},
      {"&b101", 5.0L, ""},
      {"&B102", 2.0L, "the run ends at 2"},
      {"&19", 1.0L, "the run ends at 9"},
      {"&H1&5", 1.0L, "nothing after the suffix matters"},
      {"&H1%5", 1.0L, ""},
      {"&H1 2", 1.0L, ""},
      {"&HC0A80001", -1062731775.0L, "the address example"},
      {"&hc0a80001", -1062731775.0L, "the address example"},
      {"&1777777777777777777777", -1.0L, "22 octal digits, 64 bits"},
      {"&2000000000000000000000", 0.0L, "22 octal digits, 65 bits"},
  });
}

TEST(ConvertNumber, RadixWithoutDigits) {
  ExpectReads({
      {"&", 0.0L, ""},
      {"&H", 0.0L, ""},
      {"&H 10", 0.0L, "no blank after the letter"},
      {"&8", 0.0L, "8 is no octal digit"},
      {"&H-1", 0.0L, "no sign"},
      {"&HG", 0.0L, "G is no hex digit"},
      {"-&H10", 0.0L, "a sign before the & is decimal text"},
      {"& H10", 0.0L, "no blank after the &"},
      {"&D10", 0.0L, "D is no radix letter: octal, and D is no octal digit"},
      {"  &H10", 16.0L, "blanks before the & are skipped"},
  });
}

}  // namespace
