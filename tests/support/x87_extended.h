// The x87 unit itself doing the operations of convert/extended.h on the same
// Extended values: the oracle that the tests and the fuzzer hold the integer
// code against, bit for bit. x86 and x86-64 only; nothing that ships uses it.
#ifndef DOTFOLD_TESTS_X87_EXTENDED_H
#define DOTFOLD_TESTS_X87_EXTENDED_H

#include <stdint.h>
#include <string.h>

#include "convert/extended.h"

#if !(defined(__i386__) || defined(__x86_64__))
#error "x87_extended.h is for x86 and x86-64 only"
#endif

// An x87 register value (long double is the 80-bit format on x86) and back.
inline long double ToX87(Extended x) {
  long double r = 0;
  memcpy(&r, &x.significand, 8);
  memcpy(reinterpret_cast<unsigned char*>(&r) + 8, &x.signExponent, 2);
  return r;
}
inline Extended FromX87(long double r) {
  Extended x;
  memcpy(&x.significand, &r, 8);
  memcpy(&x.signExponent, reinterpret_cast<const unsigned char*>(&r) + 8, 2);
  return x;
}

inline Extended X87FromUnsigned(uint64_t u) { return FromX87(static_cast<long double>(u)); }
inline Extended X87FromSigned(int64_t i) { return FromX87(static_cast<long double>(i)); }
inline Extended X87Multiply(Extended a, Extended b) { return FromX87(ToX87(a) * ToX87(b)); }
inline Extended X87Divide(Extended a, Extended b) { return FromX87(ToX87(a) / ToX87(b)); }
inline Extended X87Negate(Extended x) { return FromX87(-ToX87(x)); }
inline int64_t X87ToInt64(Extended x) {
  long long r;
  __asm__("fistpll %0" : "=m"(r) : "t"(ToX87(x)) : "st");  // masked invalid: the indefinite value
  return r;
}

// x87 control words. 0x037F: every exception masked (bits 0-5), bit 6 set,
// precision control 11 (64-bit significand), rounding control 00 (to nearest,
// ties to even): what the oracle needs. 0x0A7F: a 53-bit significand and
// rounding up, unlike anything the integer code does.
const unsigned short X87ExtendedControlWord = 0x037F;
const unsigned short X87OtherControlWord = 0x0A7F;

inline void SetX87ControlWord(unsigned short word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }
inline unsigned short X87ControlWord() {
  unsigned short word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

#endif  // DOTFOLD_TESTS_X87_EXTENDED_H
