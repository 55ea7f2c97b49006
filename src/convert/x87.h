// The extended-real operations done by the x87 unit itself (x86 and x86-64 only;
// convert/arithmetic.h includes this file only there). The same operation set
// as SoftExtended in convert/extended.h, on the same Extended values.
#ifndef DOTFOLD_CONVERT_X87_H
#define DOTFOLD_CONVERT_X87_H

#include <string.h>

#include "convert/extended.h"

#if !(defined(__i386__) || defined(__x86_64__))
#error "convert/x87.h is for x86 and x86-64 only"
#endif

struct X87Extended {
  // An x87 register value (long double is the 80-bit format on x86) and back.
  static long double ToX87(Extended x) {
    long double r = 0;
    memcpy(&r, &x.significand, 8);
    memcpy(reinterpret_cast<unsigned char*>(&r) + 8, &x.signExponent, 2);
    return r;
  }
  static Extended FromX87(long double r) {
    Extended x;
    memcpy(&x.significand, &r, 8);
    memcpy(&x.signExponent, reinterpret_cast<const unsigned char*>(&r) + 8, 2);
    return x;
  }

  static Extended FromUnsigned(uint64_t u) { return FromX87(static_cast<long double>(u)); }
  static Extended FromSigned(int64_t i) { return FromX87(static_cast<long double>(i)); }
  static Extended Multiply(Extended a, Extended b) { return FromX87(ToX87(a) * ToX87(b)); }
  static Extended Divide(Extended a, Extended b) { return FromX87(ToX87(a) / ToX87(b)); }
  static Extended RoundToIntegral(Extended x) {
    long double r;
    __asm__("frndint" : "=t"(r) : "0"(ToX87(x)));  // in the rounding mode of the control word
    return FromX87(r);
  }
  static int64_t ToInt64(Extended x) {
    long long r;
    __asm__("fistpll %0" : "=m"(r) : "t"(ToX87(x)) : "st");  // masked invalid: the indefinite value
    return r;
  }
  static Order Compare(Extended a, Extended b) {
    long double x = ToX87(a), y = ToX87(b);
    if (x < y) return Less;
    if (x > y) return Greater;
    if (x == y) return Equal;
    return Unordered;
  }
  static Extended Negate(Extended x) { return FromX87(-ToX87(x)); }
  // x87 control word 0x037F: bits 0-5 set (every exception masked), bit 6
  // reserved (set), precision control 11 (64-bit significand), rounding control
  // 00 (to nearest, ties to even), infinity control 0.
  static void SetEnvironment() {
    static const unsigned short ControlWord = 0x037F;
    __asm__ __volatile__("fldcw %0" : : "m"(ControlWord));
  }
};

#endif  // DOTFOLD_CONVERT_X87_H
