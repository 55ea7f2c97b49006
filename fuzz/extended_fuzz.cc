// Arbitrary bytes through the whole reader and conversion twice: once with the
// integer extended arithmetic, once with the x87 unit. Both must give the same
// value, bit for bit, and the same address text (each aborts on failure).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert/address.h"
#include "convert/number.h"
#include "convert/x87.h"

namespace {

void Fail(const char* what, const uint8_t* data, size_t size, Extended soft, Extended x87) {
  fprintf(stderr, "extended_fuzz: %s (integer code %04x:%016llx, x87 %04x:%016llx); input (%zu bytes):",
          what, soft.signExponent, static_cast<unsigned long long>(soft.significand), x87.signExponent,
          static_cast<unsigned long long>(x87.significand), size);
  for (size_t i = 0; i < size && i < 200; ++i) fprintf(stderr, " %02x", data[i]);
  fprintf(stderr, "\n");
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  X87Extended::SetEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TextView text{reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)};

  Extended soft = ReadNumberTextWith<SoftExtended>(text);
  Extended x87 = ReadNumberTextWith<X87Extended>(text);
  if (soft != x87) Fail("the values differ", data, size, soft, x87);

  Text softAddress = ToDottedAddressWith<SoftExtended>(text);
  Text x87Address = ToDottedAddressWith<X87Extended>(text);
  if (softAddress.length != x87Address.length ||
      (softAddress.length != 0 && memcmp(softAddress.bytes, x87Address.bytes, softAddress.length) != 0)) {
    Fail("the addresses differ", data, size, soft, x87);
  }
  TextFree(&softAddress);
  TextFree(&x87Address);
  return 0;
}
