// libFuzzer target for the resource reader: any bytes as a PE, ELF or .res file,
// then the fixed block of the version block found in them.
//
// Invariants checked (each a crash when broken): a resource found lies wholly
// inside the input; a version block is at least a block header and its wLength
// is its size; a fixed block found lies inside the version block, is whole and
// signed. The version block is looked at in a buffer of its own exact size, so
// that AddressSanitizer reports any read past it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/resource_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The look-ups the tests make besides the version: by name, and by ID and language.
void Lookups(const uint8_t* data, size_t size) {
  PosixMemoryBytes memory = {data, size};
  PosixByteSource source = PosixMemorySource(&memory);
  const PosixResourceKey keys[] = {
      {kResourceTypeGroupIcon, "APPICON", 0, 0},
      {kResourceTypeIcon, NULL, 1, 1033},
      {kResourceTypeVersion, NULL, 0, 0},
  };
  for (const PosixResourceKey& key : keys) {
    PosixResourceLocation found;
    if (PosixFindResource(source, key, &found) == kResourceFound) {
      Check(found.offset <= size && found.size <= size - found.offset);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Lookups(data, size);

  PosixMemoryBytes memory = {data, size};
  PosixResourceLocation found;
  if (PosixFindVersionResource(PosixMemorySource(&memory), &found) != kResourceFound) return 0;
  Check(found.offset <= size && found.size <= size - found.offset);
  Check(found.size >= 6 && Le16(data + found.offset) == found.size);

  // The block in a buffer of its own exact size, as GetFileVersionInfoA gives it.
  uint8_t* block = (uint8_t*)malloc(found.size);
  memcpy(block, data + found.offset, found.size);
  uint32_t offset, length;
  if (PosixFindFixedFileInfo(block, found.size, &offset, &length)) {
    Check(length >= 52 && offset <= found.size && length <= found.size - offset);
    Check(block[offset] == 0xBD && block[offset + 1] == 0x04 && block[offset + 2] == 0xEF &&
          block[offset + 3] == 0xFE);
  }
  free(block);
  return 0;
}
