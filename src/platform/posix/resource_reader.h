// Finding a Windows resource in a file, and the fixed block of a version
// resource.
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
// The reader pulls the bytes it needs through a PosixByteSource, so the same
// code reads a file through the version calls' small cache, or a buffer in
// memory (the tests and the fuzzer).
//
// Nothing here is a system call. Of the version tree only the root block and
// its VS_FIXEDFILEINFO are read: that is all the tool asks for.
#ifndef DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H
#define DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H

#include <stddef.h>
#include <stdint.h>

// The ELF section into which the native build puts the compiled .res file
// (cmake/resource.cmake writes the same name).
const char kEmbeddedResourceSection[] = ".dotfold.res";
// The ELF note beside that section, which finds it in the running image: its
// name and type, and its descriptor's size (two 8-byte numbers: the distance
// from the descriptor to the section, then the section's size).
const char kEmbeddedResourceNote[] = "Dotfold";
const uint32_t kEmbeddedResourceNoteType = 1;
const uint32_t kEmbeddedResourceNoteSize = 16;

// Resource types by number.
enum PosixResourceType {
  kResourceTypeIcon = 3,       // RT_ICON
  kResourceTypeGroupIcon = 14, // RT_GROUP_ICON
  kResourceTypeVersion = 16    // RT_VERSION
};

// Copies `length` bytes at `offset` into `out`; false when they cannot all be
// read. Called only for ranges that lie inside the source's `size`.
typedef bool (*PosixReadAtFunction)(void* context, uint64_t offset, void* out, size_t length);

// Bytes the reader can pull from: a file, or memory.
struct PosixByteSource {
  uint64_t size;
  PosixReadAtFunction readAt;
  void* context;
};

// A buffer in memory, as the context of PosixMemorySource.
struct PosixMemoryBytes {
  const uint8_t* data;
  size_t size;
};

// A source over `bytes`, which must outlive it.
PosixByteSource PosixMemorySource(PosixMemoryBytes* bytes);

// Which resource to look for. A null `name` with `nameId` 0 takes the type's
// first name; `language` 0 takes the name's first language.
struct PosixResourceKey {
  uint16_t typeId;
  const char* name;  // ASCII, matched ignoring case; nullptr: match nameId
  uint16_t nameId;
  uint16_t language;
};

// Where a resource's data lies in the source, and its language.
struct PosixResourceLocation {
  uint64_t offset;
  uint32_t size;
  uint16_t language;
};

enum PosixResourceStatus {
  kResourceFound = 0,
  kResourceNoContainer,  // no PE, ELF or .res file, or one that fails a check
  kResourceNoResources,  // a container without resources (an ELF without the section)
  kResourceNotFound      // resources, but not the one asked for
};

// Looks `key` up in the PE image, ELF file or .res file in `source`. On
// kResourceFound, `*found` lies wholly inside the source. A source whose bytes
// cannot be read answers as if they were not there (kResourceNoContainer).
PosixResourceStatus PosixFindResource(const PosixByteSource& source, const PosixResourceKey& key,
                                      PosixResourceLocation* found);

// The first RT_VERSION resource of the first name in its first language, cut
// to the VS_VERSIONINFO block it holds: `found->size` is the root block's
// wLength, at least a block header and no more than the resource's data.
PosixResourceStatus PosixFindVersionResource(const PosixByteSource& source, PosixResourceLocation* found);

// The VS_FIXEDFILEINFO of the version block in `block[0, size)`: the root
// block must lie inside it, be keyed "VS_VERSION_INFO" and hold a binary value
// of at least the structure's 52 bytes that begins with its signature
// 0xFEEF04BD. Sets `*offset` and `*length` to the value's place in the block.
bool PosixFindFixedFileInfo(const uint8_t* block, uint32_t size, uint32_t* offset, uint32_t* length);

#endif  // DOTFOLD_PLATFORM_POSIX_RESOURCE_READER_H
