// Finding Windows resources in files, and walking a version resource's tree.
//
// Three containers are understood:
//   - a PE image (Dotfold.exe): DOS header, PE header, the optional header's
//     resource directory, and the three-level resource tree (type, name, language);
//   - a compiled .res file (what windres -O res writes): a run of resource headers,
//     each followed by its data;
//   - a little-endian ELF file (the native dotfold) holding a .res file in the
//     section named by kEmbeddedResourceSection.
// Every offset, length and count read from a file is checked against the bytes
// that hold it before it is used; a file that fails a check holds no resource.
// The reader pulls the bytes it needs through a ByteSource, so the same code
// reads a file with a few small preads, or a buffer in memory.
//
// Nothing here is a platform call: the POSIX layer's GetFileVersionInfo*/
// VerQueryValueA (version.cc) are built on these functions, and the tests and
// the fuzzer use them directly.
#ifndef DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H
#define DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H

#include <stddef.h>
#include <stdint.h>

// The ELF section into which the native build puts the compiled .res file
// (cmake/resource.cmake writes the same name).
constexpr char kEmbeddedResourceSection[] = ".dotfold.res";

// Resource types by number.
constexpr uint16_t kResourceTypeIcon = 3;        // RT_ICON
constexpr uint16_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON
constexpr uint16_t kResourceTypeVersion = 16;    // RT_VERSION

// Copies `length` bytes at `offset` into `out`; false when they cannot all be
// read. Called only for ranges that lie inside the source's `size`.
typedef bool (*ReadAtFunction)(void* context, uint64_t offset, void* out, size_t length);

// Bytes the reader can pull from: a file, or memory.
struct ByteSource {
  uint64_t size;
  ReadAtFunction read_at;
  void* context;
};

// A buffer in memory, as the context of MemorySource.
struct MemoryBytes {
  const uint8_t* data;
  size_t size;
};

// A source over `bytes`, which must outlive it.
ByteSource MemorySource(MemoryBytes* bytes);

// Which resource to look for. A NULL `name` with `name_id` 0 takes the type's
// first name; `language` 0 takes the name's first language.
struct ResourceKey {
  uint16_t type_id;
  const char* name;  // ASCII, matched ignoring case; NULL: match name_id
  uint16_t name_id;
  uint16_t language;
};

// Where a resource's data lies in the source, and its language.
struct ResourceLocation {
  uint64_t offset;
  uint32_t size;
  uint16_t language;
};

enum ResourceStatus {
  kResourceFound = 0,
  kResourceUnreadable,    // the bytes could not be read
  kResourceNoContainer,   // no PE, ELF or .res file, or one that fails a check
  kResourceNoResources,   // a container without resources (an ELF without the section)
  kResourceNotFound,      // resources, but not the one asked for
};

// Looks `key` up in the PE image, ELF file or .res file in `source`. On
// kResourceFound, `*found` lies wholly inside the source.
ResourceStatus FindResourceIn(const ByteSource& source, const ResourceKey& key, ResourceLocation* found);

// The first RT_VERSION resource of the first name in its first language, cut
// to the VS_VERSIONINFO block it holds: `found->size` is the root block's
// wLength, at least a block header and no more than the resource's data.
ResourceStatus FindVersionResource(const ByteSource& source, ResourceLocation* found);

// One block of a VS_VERSIONINFO tree: wLength, wValueLength, wType, a
// NUL-terminated UTF-16 key, padding to 32 bits, the value, padding, children.
// Offsets count from the start of the tree's buffer; every range lies inside
// the block, and the block inside its parent.
struct VersionNode {
  uint32_t offset;          // of the block's header
  uint32_t end;             // offset + wLength
  uint16_t type;            // wType: 1 text, 0 binary
  uint32_t key_offset;      // UTF-16 key, without its NUL
  uint32_t key_chars;
  uint32_t value_offset;    // the value: wValueLength bytes, or UTF-16 units for text
  uint32_t value_bytes;
  uint32_t children_offset; // the first child, or `end`
};

// The maximum nesting the tree walk follows: VS_VERSIONINFO, StringFileInfo,
// a string table, a string.
constexpr int kVersionTreeDepth = 4;

// Reads the root block of the tree in `tree[0, size)`.
bool VersionTreeRoot(const uint8_t* tree, uint32_t size, VersionNode* root);

// Steps through the children of `parent`. `*cursor` starts at
// parent.children_offset; each true result gives the next child and moves the
// cursor past it; false at the end, or at a child that fails a check.
bool NextVersionChild(const uint8_t* tree, const VersionNode& parent, uint32_t* cursor, VersionNode* child);

// True when `node`'s key is the ASCII text `key`, ignoring ASCII case.
bool VersionKeyIs(const uint8_t* tree, const VersionNode& node, const char* key);

// The block at `path` in the style of VerQueryValue: "\" is the root,
// "\StringFileInfo\040904E4\FileVersion" a string, "\VarFileInfo\Translation"
// the translation array. Components match keys ignoring ASCII case; empty
// components (doubled backslashes) are skipped. False when no block matches.
bool FindVersionNode(const uint8_t* tree, uint32_t size, const char* path, VersionNode* found);

// The root block's VS_FIXEDFILEINFO: a root keyed "VS_VERSION_INFO" whose value
// is at least the 52 bytes of the structure and begins with its signature
// 0xFEEF04BD. Sets `*offset` to the value's offset in the tree.
bool FindVersionRoot(const uint8_t* tree, uint32_t size, uint32_t* offset);

#endif  // DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H
