// Arbitrary bytes as operands of the integer extended arithmetic and of the
// x87 unit, which must give the same bits for every operation the reader and
// the conversion use (each disagreement aborts).
//
// The input is read as a run of operands of 10 bytes each, as the 80-bit
// format lies in memory (significand, then sign and exponent, little-endian):
// every operand is negated and converted to a 64-bit integer, and every
// operand multiplied by and divided by every one, itself included (the first
// 64 operands, so that an input stays quick). Its first 8 bytes, and the 8 at
// every later multiple of 10, are also read as an integer and converted to an
// extended real, unsigned and signed.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert/extended.h"
#include "x87_extended.h"

namespace {

const size_t OperandSize = 10;
const size_t MaxOperands = 64;

void Fail(const char* what, Extended a, Extended b, Extended integerCode, Extended x87) {
  fprintf(stderr,
          "extended_fuzz: %s of %04x:%016llx and %04x:%016llx: integer code %04x:%016llx, x87 %04x:%016llx\n",
          what, a.signExponent, static_cast<unsigned long long>(a.significand), b.signExponent,
          static_cast<unsigned long long>(b.significand), integerCode.signExponent,
          static_cast<unsigned long long>(integerCode.significand), x87.signExponent,
          static_cast<unsigned long long>(x87.significand));
  abort();
}

void Same(const char* what, Extended a, Extended b, Extended integerCode, Extended x87) {
  if (integerCode != x87) Fail(what, a, b, integerCode, x87);
}

Extended OperandAt(const uint8_t* bytes) {
  Extended x;
  memcpy(&x.significand, bytes, 8);
  memcpy(&x.signExponent, bytes + 8, 2);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetX87ControlWord(X87ExtendedControlWord);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 8 <= size; at += OperandSize) {
    uint64_t integer;
    memcpy(&integer, data + at, 8);
    Extended none = ExtendedFromUnsigned(0);
    Same("FromUnsigned", none, none, ExtendedFromUnsigned(integer), X87FromUnsigned(integer));
    int64_t signedInteger = static_cast<int64_t>(integer);
    Same("FromSigned", none, none, ExtendedFromSigned(signedInteger), X87FromSigned(signedInteger));
  }
  size_t count = size / OperandSize;
  if (count > MaxOperands) count = MaxOperands;
  for (size_t i = 0; i < count; ++i) {
    Extended a = OperandAt(data + i * OperandSize);
    Same("Negate", a, a, ExtendedNegate(a), X87Negate(a));
    if (ExtendedToInt64(a) != X87ToInt64(a)) {
      Fail("ToInt64 (as integers)", a, a, ExtendedFromSigned(ExtendedToInt64(a)), X87FromSigned(X87ToInt64(a)));
    }
    for (size_t j = 0; j < count; ++j) {
      Extended b = OperandAt(data + j * OperandSize);
      Same("Multiply", a, b, ExtendedMultiply(a, b), X87Multiply(a, b));
      Same("Divide", a, b, ExtendedDivide(a, b), X87Divide(a, b));
    }
  }
  return 0;
}
