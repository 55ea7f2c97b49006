// The oracles of the address conversion, in exact integer arithmetic: the
// rule for a decimal number and the dotted-quad form. The unit tables and
// property tests (tests/unit/convert_address_test.cc) and the number fuzzer
// (fuzz/number_fuzz.cc) hold the conversion against these.
#ifndef DOTFOLD_TESTS_SUPPORT_ADDRESS_RULE_H
#define DOTFOLD_TESTS_SUPPORT_ADDRESS_RULE_H

#include <stdint.h>
#include <stdio.h>

namespace oracle {

// The address of an integer: its low 32 bits; 0 (no address) beyond the
// signed 64-bit range.
inline uint32_t AddressOfInteger(bool negative, unsigned __int128 magnitude) {
  const unsigned __int128 two63 = static_cast<unsigned __int128>(1) << 63;
  if (magnitude > two63 || (magnitude == two63 && !negative)) return 0;
  uint64_t low = static_cast<uint64_t>(magnitude);
  if (negative) low = ~low + 1;
  return static_cast<uint32_t>(low);
}

// The address of the decimal number mantissa x 10^scale (the mantissa being
// the at most 18 significant digits that the reader keeps): the exact value
// rounded to an integer with ties to even, then AddressOfInteger.
inline uint32_t ExactDecimalAddress(bool negative, unsigned __int128 mantissa, int64_t scale) {
  if (mantissa == 0) return 0;
  unsigned __int128 magnitude;
  if (scale >= 0) {
    if (scale > 19) return 0;  // at least 10^20: outside the signed 64-bit range
    magnitude = mantissa;
    for (int64_t k = 0; k < scale; ++k) magnitude *= 10;
  } else {
    if (scale < -38) return 0;  // below 10^-20: rounds to 0
    unsigned __int128 divisor = 1;
    for (int64_t k = 0; k < -scale; ++k) divisor *= 10;
    magnitude = mantissa / divisor;
    unsigned __int128 remainder = mantissa % divisor;
    if (2 * remainder > divisor || (2 * remainder == divisor && (magnitude & 1))) ++magnitude;
  }
  return AddressOfInteger(negative, magnitude);
}

// The address as the tool writes it, "a.b.c.d" from printf; "" for 0.
inline void DottedQuad(uint32_t address, char out[16]) {
  if (address == 0) {
    out[0] = '\0';
    return;
  }
  snprintf(out, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255u, (address >> 8) & 255u, address & 255u);
}

// Whether bytes[0, length) is a dotted quad: four decimal octets 0..255 joined
// by dots, without leading zeros.
inline bool IsDottedQuad(const char* bytes, uint32_t length) {
  if (length < 7 || length > 15) return false;
  uint32_t at = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (at >= length || bytes[at] != '.') return false;
      ++at;
    }
    uint32_t start = at, value = 0;
    while (at < length && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 4) {
      value = value * 10 + static_cast<uint32_t>(bytes[at] - '0');
      ++at;
    }
    uint32_t digits = at - start;
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (digits > 1 && bytes[start] == '0') return false;
  }
  return at == length;
}

}  // namespace oracle

#endif  // DOTFOLD_TESTS_SUPPORT_ADDRESS_RULE_H
