// libFuzzer target for the resource reader: any bytes as a PE, ELF or .res file,
// then the version tree found in them walked and queried.
//
// Invariants checked (each a crash when broken): a resource found lies wholly
// inside the input; a version block is at least a block header and its wLength
// is its size; every tree node lies inside its parent; a fixed block found is
// whole and signed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/resource_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Walks the tree under `node`, to the depth the reader follows.
void Walk(const uint8_t* tree, const VersionNode& node, int depth) {
  Check(node.key_offset + 2 * node.key_chars <= node.end);
  Check(node.value_offset + node.value_bytes <= node.end);
  Check(node.children_offset <= node.end);
  if (depth >= kVersionTreeDepth) return;
  uint32_t cursor = node.children_offset;
  VersionNode child;
  while (NextVersionChild(tree, node, &cursor, &child)) {
    Check(child.offset >= node.children_offset && child.end <= node.end && child.offset < child.end);
    Walk(tree, child, depth + 1);
  }
}

void Lookups(const uint8_t* data, size_t size) {
  MemoryBytes memory{data, size};
  ByteSource source = MemorySource(&memory);
  const ResourceKey keys[] = {
      {kResourceTypeGroupIcon, "APPICON", 0, 0},
      {kResourceTypeIcon, nullptr, 1, 1033},
      {kResourceTypeVersion, nullptr, 0, 0},
  };
  for (const ResourceKey& key : keys) {
    ResourceLocation found;
    if (FindResourceIn(source, key, &found) == kResourceFound) {
      Check(found.offset <= size && found.size <= size - found.offset);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Lookups(data, size);

  MemoryBytes memory{data, size};
  ResourceLocation found;
  if (FindVersionResource(MemorySource(&memory), &found) != kResourceFound) return 0;
  Check(found.offset <= size && found.size <= size - found.offset);
  Check(found.size >= 6 && Le16(data + found.offset) == found.size);

  // The tree in a buffer of its own exact size, as GetFileVersionInfoA gives it.
  uint8_t* tree = static_cast<uint8_t*>(malloc(found.size));
  memcpy(tree, data + found.offset, found.size);
  VersionNode root;
  if (VersionTreeRoot(tree, found.size, &root)) {
    Check(root.offset == 0 && root.end == found.size);
    Walk(tree, root, 1);
  }
  uint32_t fixed;
  if (FindVersionRoot(tree, found.size, &fixed)) {
    Check(fixed + 52 <= found.size);
    Check(tree[fixed] == 0xBD && tree[fixed + 1] == 0x04 && tree[fixed + 2] == 0xEF && tree[fixed + 3] == 0xFE);
  }
  const char* const paths[] = {"\\", "\\StringFileInfo\\040904E4\\FileVersion", "\\VarFileInfo\\Translation",
                               "\\\\stringfileinfo\\\\040904e4\\comments", "\\A\\B\\C\\D\\E"};
  for (const char* path : paths) {
    VersionNode node;
    if (FindVersionNode(tree, found.size, path, &node)) {
      Check(node.end <= found.size && node.value_offset + node.value_bytes <= node.end);
    }
  }
  free(tree);
  return 0;
}
