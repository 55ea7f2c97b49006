// The extended-real operations in integer code (see extended.h).
//
//  1. classifying an encoding and taking a finite one apart
//  2. rounding an exact result to 64 bits, with overflow and gradual underflow
//  3. NaN operands
//  4. the operations
#include "convert/extended.h"

namespace {

using U128 = unsigned __int128;

const int Bias = 16383;
const unsigned MaxExponent = 0x7FFF;
const uint64_t IntegerBit = uint64_t{1} << 63;
const uint64_t QuietBit = uint64_t{1} << 62;
// A finite value is significand * 2^scale; a denormal has the scale of exponent 1.
const int MinScale = 1 - Bias - 63;

// --- 1. Encodings ------------------------------------------------------------

enum Kind { Zero, Finite, Infinite, QuietNaN, SignalingNaN, Unsupported };

unsigned ExponentOf(Extended x) { return x.signExponent & MaxExponent; }
bool SignOf(Extended x) { return (x.signExponent & 0x8000u) != 0; }

Kind KindOf(Extended x) {
  unsigned exponent = ExponentOf(x);
  bool integerBit = (x.significand & IntegerBit) != 0;
  if (exponent == 0) return x.significand == 0 ? Zero : Finite;  // denormals and pseudo-denormals
  if (!integerBit) return Unsupported;  // unnormals, pseudo-infinities and pseudo-NaNs
  if (exponent != MaxExponent) return Finite;
  if ((x.significand & ~IntegerBit) == 0) return Infinite;
  return (x.significand & QuietBit) ? QuietNaN : SignalingNaN;
}

Extended Pack(bool negative, unsigned exponent, uint64_t significand) {
  return Extended{significand, static_cast<uint16_t>((negative ? 0x8000u : 0u) | exponent)};
}
Extended SignedZero(bool negative) { return Pack(negative, 0, 0); }
Extended SignedInfinity(bool negative) { return Pack(negative, MaxExponent, IntegerBit); }
Extended DefaultNaN() { return Pack(true, MaxExponent, IntegerBit | QuietBit); }

int LeadingZeros(uint64_t nonzero) { return __builtin_clzll(nonzero); }
int BitLength(U128 value) {
  uint64_t high = static_cast<uint64_t>(value >> 64);
  if (high != 0) return 128 - LeadingZeros(high);
  uint64_t low = static_cast<uint64_t>(value);
  return low == 0 ? 0 : 64 - LeadingZeros(low);
}

// A finite nonzero value as significand * 2^scale with the significand's top bit set.
struct Unpacked {
  uint64_t significand;
  int scale;
};

Unpacked Normalized(Extended x) {
  unsigned exponent = ExponentOf(x);
  int scale = (exponent == 0 ? 1 : static_cast<int>(exponent)) - Bias - 63;
  int shift = LeadingZeros(x.significand);
  return Unpacked{x.significand << shift, scale - shift};
}

// --- 2. Rounding -------------------------------------------------------------

// Whether a kept part with the given dropped bits rounds up: more than half, or
// exactly half (nothing sticky beyond it) and the kept part odd.
bool RoundsUp(U128 dropped, U128 half, bool sticky, bool keptOdd) {
  return dropped > half || (dropped == half && (sticky || keptOdd));
}

// (exact + a little more when sticky) * 2^scale rounded once to an extended
// real. exact holds at least 66 significant bits when sticky is set, so that
// the sticky part lies below the rounding bit.
Extended RoundAndPack(bool negative, U128 exact, int scale, bool sticky) {
  int bits = BitLength(exact);
  // The position of the lowest kept bit: 64 bits below the top, or the denormal
  // position when the value is below the smallest normal.
  int lowest = scale + bits - 64;
  if (lowest < MinScale) lowest = MinScale;
  int shift = lowest - scale;  // how many low bits of exact are dropped
  uint64_t kept;
  if (shift <= 0) {
    kept = static_cast<uint64_t>(exact << -shift);
  } else if (shift > 128) {
    kept = 0;  // exact < 2^128: below half the smallest denormal, so it rounds to zero
  } else {
    U128 half = U128{1} << (shift - 1);
    U128 dropped = shift == 128 ? exact : exact & ((half << 1) - 1);
    kept = shift == 128 ? 0 : static_cast<uint64_t>(exact >> shift);
    if (RoundsUp(dropped, half, sticky, (kept & 1) != 0)) {
      if (++kept == 0) {  // carried into a new binade
        kept = IntegerBit;
        ++lowest;
      }
    }
  }
  if (kept == 0) return SignedZero(negative);
  if ((kept & IntegerBit) == 0) return Pack(negative, 0, kept);  // denormal
  int exponent = lowest + 63 + Bias;
  if (exponent >= static_cast<int>(MaxExponent)) return SignedInfinity(negative);
  return Pack(negative, static_cast<unsigned>(exponent), kept);
}

// --- 3. NaN operands ---------------------------------------------------------

Extended Quieted(Extended x) { return Extended{x.significand | QuietBit, x.signExponent}; }
bool IsNaN(Kind k) { return k == QuietNaN || k == SignalingNaN; }

// The result of an operation with at least one NaN or unsupported operand.
Extended NaNResult(Extended a, Kind ka, Extended b, Kind kb) {
  if (ka == Unsupported || kb == Unsupported) return DefaultNaN();
  if (!IsNaN(kb)) return Quieted(a);
  if (!IsNaN(ka)) return Quieted(b);
  if (ka != kb) return ka == QuietNaN ? a : b;
  if (a.significand != b.significand) return Quieted(a.significand > b.significand ? a : b);
  return Quieted(SignOf(a) ? b : a);  // equal significands: the positive one
}

// --- 4. Operations -----------------------------------------------------------

// |value| rounded to an integer, ties to even; false when it reaches 2^64.
bool RoundedMagnitude(Extended x, uint64_t* magnitude) {
  Unpacked u = Normalized(x);
  if (u.scale >= 0) {
    if (u.scale > 0) return false;
    *magnitude = u.significand;
    return true;
  }
  int shift = -u.scale;
  if (shift > 64) {
    *magnitude = 0;  // below one half
    return true;
  }
  U128 half = U128{1} << (shift - 1);
  U128 dropped = u.significand & ((half << 1) - 1);
  uint64_t kept = shift == 64 ? 0 : u.significand >> shift;
  if (RoundsUp(dropped, half, false, (kept & 1) != 0)) ++kept;  // kept < 2^63 here
  *magnitude = kept;
  return true;
}

}  // namespace

Extended ExtendedFromUnsigned(uint64_t u) {
  if (u == 0) return SignedZero(false);
  int shift = LeadingZeros(u);
  return Pack(false, static_cast<unsigned>(Bias + 63 - shift), u << shift);
}

Extended ExtendedFromSigned(int64_t i) {
  uint64_t magnitude = i < 0 ? ~static_cast<uint64_t>(i) + 1 : static_cast<uint64_t>(i);
  Extended x = ExtendedFromUnsigned(magnitude);
  return i < 0 ? ExtendedNegate(x) : x;
}

Extended ExtendedMultiply(Extended a, Extended b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  bool negative = SignOf(a) != SignOf(b);
  if (IsNaN(ka) || IsNaN(kb) || ka == Unsupported || kb == Unsupported) return NaNResult(a, ka, b, kb);
  if (ka == Infinite || kb == Infinite) {
    return (ka == Zero || kb == Zero) ? DefaultNaN() : SignedInfinity(negative);
  }
  if (ka == Zero || kb == Zero) return SignedZero(negative);
  Unpacked ua = Normalized(a), ub = Normalized(b);
  return RoundAndPack(negative, U128{ua.significand} * ub.significand, ua.scale + ub.scale, false);
}

Extended ExtendedDivide(Extended a, Extended b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  bool negative = SignOf(a) != SignOf(b);
  if (IsNaN(ka) || IsNaN(kb) || ka == Unsupported || kb == Unsupported) return NaNResult(a, ka, b, kb);
  if (ka == Infinite) return kb == Infinite ? DefaultNaN() : SignedInfinity(negative);
  if (kb == Infinite) return SignedZero(negative);
  if (kb == Zero) return ka == Zero ? DefaultNaN() : SignedInfinity(negative);
  if (ka == Zero) return SignedZero(negative);
  Unpacked ua = Normalized(a), ub = Normalized(b);
  // Long division in two 64-bit steps: (ua << 127) / ub, which has 127 or 128
  // bits, and whether anything remains.
  U128 first = (U128{ua.significand} << 63);
  uint64_t high = static_cast<uint64_t>(first / ub.significand);
  U128 rest = first % ub.significand;
  U128 second = rest << 64;
  uint64_t low = static_cast<uint64_t>(second / ub.significand);
  bool sticky = second % ub.significand != 0;
  U128 quotient = (U128{high} << 64) | low;
  return RoundAndPack(negative, quotient, ua.scale - ub.scale - 127, sticky);
}

int64_t ExtendedToInt64(Extended x) {
  Kind k = KindOf(x);
  if (k == Zero) return 0;
  if (k != Finite) return IntegerIndefinite;
  uint64_t magnitude;
  if (!RoundedMagnitude(x, &magnitude)) return IntegerIndefinite;
  if (SignOf(x)) {
    if (magnitude > IntegerBit) return IntegerIndefinite;
    return static_cast<int64_t>(~magnitude + 1);
  }
  if (magnitude >= IntegerBit) return IntegerIndefinite;
  return static_cast<int64_t>(magnitude);
}
