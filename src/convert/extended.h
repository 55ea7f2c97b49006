// The 80-bit extended real of the x87 unit as a plain value, and the arithmetic
// the number reader and the address conversion do on it, written out in integer
// code so that every CPU gets the x87's bits without using any floating-point
// unit at all.
//
// Layout: a sign bit, a 15-bit exponent biased by 16383 and a 64-bit significand
// whose top bit is the explicit integer bit. Exponent 0 holds zero and the
// denormals, exponent 0x7FFF infinity (significand 0x8000000000000000) and the
// NaNs (bit 62 set: quiet).
//
// Every operation gives what the x87 gives with a 64-bit significand, rounding
// to nearest with ties to even and every exception masked; that environment is
// built into the code, so nothing has to be set up before it runs:
//  - a result beyond the range is infinity; a tiny result is denormalized and
//    rounded once at its final position (gradually down to zero);
//  - 0 x inf, 0 / 0 and inf / inf give the default NaN (negative, quiet,
//    significand 0xC000000000000000), and so do the encodings the x87 no longer
//    accepts (an exponent other than 0 without the integer bit);
//  - a NaN operand comes back quiet; of two NaNs the quiet one wins over a
//    signaling one, of two alike the one with the larger significand, and of
//    two with equal significands the positive one.
#ifndef DOTFOLD_CONVERT_EXTENDED_H
#define DOTFOLD_CONVERT_EXTENDED_H

#include <stdint.h>

struct Extended {
  uint64_t significand;   // with its explicit integer bit
  uint16_t signExponent;  // bit 15 the sign, bits 0-14 the biased exponent
};

inline bool operator==(Extended a, Extended b) {
  return a.significand == b.significand && a.signExponent == b.signExponent;
}
inline bool operator!=(Extended a, Extended b) { return !(a == b); }

// The integer-indefinite value: what a conversion to a signed 64-bit integer
// gives for a NaN, an infinity or a value outside the range.
const int64_t IntegerIndefinite = INT64_MIN;

// The whole number, exactly (every 64-bit integer fits the significand).
Extended ExtendedFromUnsigned(uint64_t u);
Extended ExtendedFromSigned(int64_t i);

// a x b and a / b, each rounded once.
Extended ExtendedMultiply(Extended a, Extended b);
Extended ExtendedDivide(Extended a, Extended b);

// x with its sign bit flipped, whatever x holds (as the x87's FCHS).
inline Extended ExtendedNegate(Extended x) {
  return Extended{x.significand, static_cast<uint16_t>(x.signExponent ^ 0x8000u)};
}

// x rounded to the nearest integer, ties to even, as a signed 64-bit integer;
// IntegerIndefinite when that integer lies outside the range, and for a NaN,
// an infinity or an unsupported encoding.
int64_t ExtendedToInt64(Extended x);

#endif  // DOTFOLD_CONVERT_EXTENDED_H
