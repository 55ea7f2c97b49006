// The address conversion: tables of arguments and the addresses they give,
// rounding included, and property tests on generated arguments whose expected
// address is worked out in exact integer arithmetic (no floating point at all),
// to show that the 80-bit arithmetic never rounds an address wrong.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "address_rule.h"
#include "convert/address.h"
#include "convert/number.h"
#include "test_values.h"

namespace {

// The conversion's result as a std::string, its text released; "" for invalid.
std::string Dotted(const std::string& argument) {
  Text text = ToDottedAddress(V(argument));
  std::string out = Str(View(text));
  if (text.length != 0) {
    EXPECT_EQ(text.bytes[text.length], '\0') << "a text ends in one NUL beyond its length";
  }
  TextFree(&text);
  return out;
}

struct AddressCase {
  const char* argument;
  const char* result;  // "" = empty (invalid)
  const char* note;
};

void ExpectAddresses(const std::vector<AddressCase>& cases) {
  for (const AddressCase& c : cases) {
    EXPECT_EQ(Dotted(c.argument), c.result) << "argument " << Escaped(c.argument) << " " << c.note;
  }
}

// --- Arguments and their addresses, one row each --------------------

TEST(ConvertAddress, PlainIntegers) {
  ExpectAddresses({
      {"3232235521", "192.168.0.1", ""},
      {"1", "0.0.0.1", ""},
      {"256", "0.0.1.0", ""},
      {"16777216", "1.0.0.0", ""},
      {"4294967295", "255.255.255.255", ""},
      {"151675748", "9.10.99.100", "octets of one, two and three digits at their bounds"},
      {"4294967296", "", "a multiple of 2^32"},
      {"4294967297", "0.0.0.1", "modulo 2^32"},
      {"0", "", ""},
      {"9223372036854775807", "255.255.255.248", "read as 9223372036854775800"},
  });
}

TEST(ConvertAddress, BlanksSignsAndJunk) {
  ExpectAddresses({
      {"  3232235521", "192.168.0.1", "two spaces"},
      {"\t3232235521", "192.168.0.1", "a tab"},
      {"\r3232235521", "", "a carriage return is not skipped"},
      {"+3232235521", "192.168.0.1", ""},
      {"3232235521xyz", "192.168.0.1", ""},
      {"0003232235521", "192.168.0.1", ""},
      {"192.168.0.1", "0.0.0.192", "reads as 192.168"},
      {"3,232,235,521", "0.0.0.3", ""},
      {"abc", "", ""},
      {"", "", "the empty text"},
  });
}

TEST(ConvertAddress, NegativeNumbers) {
  ExpectAddresses({
      {"-1", "255.255.255.255", ""},
      {"-5", "255.255.255.251", ""},
      {"-2147483648", "128.0.0.0", ""},
      {"2147483648", "128.0.0.0", ""},
      {"-4294967295", "0.0.0.1", ""},
      {"-4294967296", "", "a multiple of 2^32"},
      {"-0", "", "negative zero"},
  });
}

TEST(ConvertAddress, RoundingToNearestEven) {
  ExpectAddresses({
      {"0.5", "", "rounds to 0"},
      {"-0.5", "", "rounds to 0"},
      {"0.6", "0.0.0.1", ""},
      {"1.5", "0.0.0.2", ""},
      {"2.5", "0.0.0.2", "ties to even"},
      {"3.5", "0.0.0.4", ""},
      {"-1.5", "255.255.255.254", "-2"},
      {"3232235521.5", "192.168.0.2", ""},
      {"3232235522.5", "192.168.0.2", ""},
      {"4294967295.4", "255.255.255.255", ""},
      {"4294967295.5", "", "rounds to 2^32"},
  });
}

TEST(ConvertAddress, FractionsAndExponents) {
  ExpectAddresses({
      {"3.232235521E9", "192.168.0.1", ""},
      {"3.2322355E9", "192.167.255.236", ""},
      {"1E9", "59.154.202.0", ""},
      {"1E18", "167.100.0.0", ""},
      {"1E19", "", "beyond the signed 64-bit range"},
      {"1E4932", "", "the overflow value"},
      {"-1E4932", "", "the overflow value with sign"},
      {"1E-4933", "", ""},
  });
}

TEST(ConvertAddress, RadixForms) {
  ExpectAddresses({
      {"&HC0A80001", "192.168.0.1", "reads as -1062731775"},
      {"&hc0a80001", "192.168.0.1", ""},
      {"&H", "", ""},
      {"&HFFFF", "255.255.255.255", "reads as -1"},
      {"&HFFFF&", "0.0.255.255", ""},
      {"&H0FFFF", "0.0.255.255", ""},
      {"&H8000", "255.255.128.0", ""},
      {"&H10000", "0.1.0.0", ""},
      {"&H80000000", "128.0.0.0", ""},
      {"&17", "0.0.0.15", ""},
      {"&B101", "0.0.0.5", ""},
      {"&HFFFFFFFFFFFFFFFF", "255.255.255.255", "reads as -1"},
      {"&H8000000000000000", "", "-2^63: a multiple of 2^32"},
      {"&H8000000000000001", "0.0.0.1", "-2^63 + 1"},
  });
}

// --- Property tests: exact arithmetic as the oracle -------------------------------
//
// The oracle keeps what the number reader keeps of a decimal text (18 significant
// digits, where the point stands, an exponent cut to 9999 either way) and works
// out the value as an exact fraction, rounds it to an integer with ties to even,
// and takes the low 32 bits. An integer beyond the signed 64-bit range, or low
// bits of 0, is an invalid address. The reader gets there in extended precision
// with one rounded multiplication or division by an exact power of ten; any
// double rounding or lost bit on the way shows as a wrong address here.

using Int128 = __int128;
using UInt128 = unsigned __int128;

// The expected result: the address written with printf, or "" for invalid.
std::string AddressOf(bool valid, Int128 integer) {
  if (!valid) return "";
  char out[16];
  oracle::DottedQuad(oracle::AddressOfInteger(integer < 0, integer < 0 ? -static_cast<UInt128>(integer)
                                                                         : static_cast<UInt128>(integer)),
                     out);
  return out;
}

struct DecimalText {
  std::string text;
  std::string expected;
};

// The pieces of a generated decimal text; the oracle works from these, not from the text.
struct DecimalPieces {
  std::string blanks, sign, intDigits, fracDigits, exponentLetter, exponentSign, exponentDigits,
      junk;
  bool point = false;
};

std::string ExpectedDecimal(const DecimalPieces& d) {
  std::string all = d.intDigits + d.fracDigits;
  if (all.empty()) return "";  // no digit: 0
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return "";  // only zeros: 0
  int64_t significant = static_cast<int64_t>(all.size() - first);
  int64_t kept = significant < 18 ? significant : 18;
  UInt128 mantissa = 0;
  for (int64_t i = 0; i < kept; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(all[first + i] - '0');
  // The exponent, limited to 9999 in magnitude.
  int64_t exponent = 0;
  size_t nonzero = d.exponentDigits.find_first_not_of('0');
  if (nonzero != std::string::npos) {
    std::string digits = d.exponentDigits.substr(nonzero);
    exponent = digits.size() > 4 ? 9999 : std::stoll(digits);
  }
  if (d.exponentSign == "-") exponent = -exponent;
  // value = mantissa x 10^scale, with the point after intDigits.size() digits of `all`.
  int64_t scale = static_cast<int64_t>(d.intDigits.size()) - static_cast<int64_t>(first) - kept + exponent;
  char out[16];
  oracle::DottedQuad(oracle::ExactDecimalAddress(d.sign == "-", mantissa, scale), out);
  return out;
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}
  uint64_t Below(uint64_t n) { return rng_() % n; }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  char Digit() { return static_cast<char>('0' + Below(10)); }
  std::string Digits(uint64_t count) {
    std::string s;
    for (uint64_t i = 0; i < count; ++i) s += Digit();
    return s;
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

  DecimalPieces Decimal() {
    DecimalPieces d;
    static const char* const Blanks[] = {" ", "\t", "\n"};
    for (uint64_t i = Below(4); i > 0; --i) d.blanks += Pick(Blanks);
    static const char* const Signs[] = {"", "", "+", "-"};
    d.sign = Pick(Signs);
    d.intDigits = std::string(Chance(30) ? Below(4) : 0, '0');
    if (Chance(50)) {
      // Built from a number near the 32- and 64-bit ranges, sometimes with a tie.
      uint64_t bits = 1 + Below(64);
      uint64_t value = rng_() >> (64 - bits);
      d.intDigits += std::to_string(value);
      if (Chance(50)) {
        d.point = true;
        static const char* const Tails[] = {"5", "50", "500000000000000000000", "4999", "5001",
                                            "", "0", "49999999999999999999999"};
        d.fracDigits = Chance(50) ? Pick(Tails) : Digits(Below(25));
      }
      // Move the point by an exponent, keeping the value.
      if (Chance(40)) {
        int64_t shift = static_cast<int64_t>(Below(12));
        std::string all = d.intDigits + d.fracDigits;
        int64_t at = static_cast<int64_t>(d.intDigits.size()) - shift;
        if (at < 0) {
          all.insert(0, std::string(static_cast<size_t>(-at), '0'));
          at = 0;
        }
        d.intDigits = all.substr(0, static_cast<size_t>(at));
        d.fracDigits = all.substr(static_cast<size_t>(at));
        d.point = true;
        d.exponentLetter = "E";
        d.exponentSign = "+";
        d.exponentDigits = std::to_string(shift);
      }
    } else {
      d.intDigits += Digits(Below(26));
      if (Chance(50)) {
        d.point = true;
        d.fracDigits = std::string(Chance(30) ? Below(25) : 0, '0') + Digits(Below(26));
      }
    }
    if (d.exponentLetter.empty() && Chance(50)) {
      static const char* const Letters[] = {"E", "e", "D", "d"};
      static const char* const ExponentSigns[] = {"", "+", "-"};
      d.exponentLetter = Pick(Letters);
      d.exponentSign = Pick(ExponentSigns);
      uint64_t kind = Below(10);
      if (kind == 0) {
        d.exponentDigits = "";  // no digits: an exponent of 0
      } else if (kind == 1) {
        d.exponentDigits = Digits(1 + Below(7));  // often saturating
      } else if (kind == 2) {
        d.exponentDigits = std::string(Below(5), '0') + std::to_string(4920 + Below(30));
      } else {
        d.exponentDigits = std::string(Chance(20) ? Below(3) : 0, '0') + std::to_string(Below(40));
      }
    }
    // Junk that cannot continue the number.
    static const char* const Junk[] = {"", "x", " 7", ",3", "%", "\r"};
    d.junk = Pick(Junk);
    // Without a sign or a mantissa digit a blank would still be skipped as leading.
    if (d.sign.empty() && !d.point && d.intDigits.empty() && d.exponentLetter.empty()) d.junk = "x";
    if (d.point && Chance(20)) d.junk = ".5";
    if (!d.exponentLetter.empty() && !d.exponentDigits.empty() && Chance(20)) d.junk = "E3";
    return d;
  }

  std::mt19937_64 rng_;
};

std::string TextOf(const DecimalPieces& d) {
  std::string text = d.blanks + d.sign + d.intDigits;
  if (d.point) text += ".";
  text += d.fracDigits;
  if (!d.exponentLetter.empty()) {
    // A letter with a sign but no digits still leaves the mantissa standing.
    text += d.exponentLetter + d.exponentSign + d.exponentDigits;
  }
  return text + d.junk;
}

TEST(ConvertAddress, PropertyDecimalTextsFollowTheExactRule) {
  Generator gen(0x0D07F01D);
  int valid = 0;
  const int Count = 40000;
  for (int i = 0; i < Count; ++i) {
    DecimalPieces pieces = gen.Decimal();
    std::string text = TextOf(pieces);
    std::string expected = ExpectedDecimal(pieces);
    valid += !expected.empty();
    ASSERT_EQ(Dotted(text), expected) << "case " << i << ": " << Escaped(text);
  }
  // The generator is aimed at the interesting range: a good share must be valid.
  EXPECT_GT(valid, Count / 5);
}

// The radix form: generated from a digit string and a suffix; the expected value
// follows the radix value rules in exact integer arithmetic.
TEST(ConvertAddress, PropertyRadixTextsFollowTheExactRule) {
  Generator gen(0xA11CE);
  static const char* const Letters[] = {"H", "h", "O", "o", "Q", "q", "B", "b", ""};
  static const char* const Suffixes[] = {"", "?", "&", "&&", "&&&", "%", "x", " 1", "&x"};
  const char* const DigitChars = "0123456789abcdefghijklmnopqrstuvwxyz";
  int valid = 0;
  const int Count = 30000;
  for (int i = 0; i < Count; ++i) {
    std::string letter = gen.Pick(Letters);
    unsigned radix = (letter == "H" || letter == "h") ? 16 : (letter == "B" || letter == "b") ? 2 : 8;
    unsigned bitsPerDigit = radix == 16 ? 4 : radix == 2 ? 1 : 3;
    // Bit lengths around 15, 16, 31, 32, 63, 64 and 65 are the interesting ones.
    static const unsigned Bits[] = {1, 8, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 70};
    unsigned bits = gen.Pick(Bits);
    size_t digitCount = (bits + bitsPerDigit - 1) / bitsPerDigit;
    std::string digits(gen.Chance(25) ? gen.Below(3) : 0, '0');
    for (size_t k = 0; k < digitCount; ++k) {
      char c = DigitChars[gen.Below(radix)];
      if (gen.Chance(50) && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
      digits += c;
    }
    std::string suffix = gen.Pick(Suffixes);
    std::string text = std::string(gen.Below(3), ' ') + "&" + letter + digits + suffix;

    // Exact accumulation in 128 bits; more than 64 bits is a failed reading.
    UInt128 u = 0;
    bool failed = false;
    for (char c : digits) {
      unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0')
                                : static_cast<unsigned>((c | 0x20) - 'a' + 10);
      u = u * radix + digit;
      if (u >> 64) failed = true;
    }
    bool firstZero = digits[0] == '0';
    bool unsignedKind = suffix == "?";
    bool kind64 = suffix.rfind("&&", 0) == 0;
    bool kind32 = !kind64 && suffix.rfind("&", 0) == 0;
    Int128 value;
    const UInt128 Two16 = UInt128{1} << 16, Two32 = UInt128{1} << 32, Two63 = UInt128{1} << 63,
                  Two64 = UInt128{1} << 64;
    auto asSigned64 = [&](UInt128 x) { return x >= Two63 ? static_cast<Int128>(x) - static_cast<Int128>(Two64) : static_cast<Int128>(x); };
    if (failed) {
      value = 0;
    } else if (unsignedKind) {
      value = u < Two63 ? static_cast<Int128>(u) : 0;
    } else if (firstZero || u >= Two32) {
      value = asSigned64(u);
    } else if (kind64) {
      value = static_cast<Int128>(u);
    } else if (u >= Two16) {
      value = (u >> 31) & 1 ? static_cast<Int128>(u) - static_cast<Int128>(Two32) : static_cast<Int128>(u);
    } else if (kind32) {
      value = static_cast<Int128>(u);
    } else {
      value = (u >> 15) & 1 ? static_cast<Int128>(u) - static_cast<Int128>(Two16) : static_cast<Int128>(u);
    }
    std::string expected = AddressOf(true, value);
    valid += !expected.empty();
    ASSERT_EQ(Dotted(text), expected) << "case " << i << ": " << Escaped(text);
    // The value itself is an integer, exact in the extended format.
    ASSERT_PRED_FORMAT2(SameValue, ToLongDouble(ReadNumberText(V(text))),
                        static_cast<long double>(static_cast<int64_t>(value)))
        << "case " << i << ": " << Escaped(text);
  }
  EXPECT_GT(valid, Count / 2);
}

}  // namespace
