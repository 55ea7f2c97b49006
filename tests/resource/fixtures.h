// Small files for the resource reader's tests: a PE image and an ELF file built
// byte by byte around a given version block, the paths of the files the build
// makes, and helpers to read what the reader finds.
#ifndef DOTFOLD_TESTS_RESOURCE_FIXTURES_H
#define DOTFOLD_TESTS_RESOURCE_FIXTURES_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/resource_reader.h"

using Bytes = std::vector<uint8_t>;

// File offsets in the PE image that BuildPe makes, for tests that break it.
namespace pe_layout {
constexpr uint32_t kPeHeader = 0x40;              // "PE\0\0"
constexpr uint32_t kSectionCount = 0x46;          // COFF NumberOfSections
constexpr uint32_t kOptionalSize = 0x54;          // COFF SizeOfOptionalHeader
constexpr uint32_t kOptional = 0x58;              // optional header, PE32+
constexpr uint32_t kDirectoryCount = kOptional + 108;
constexpr uint32_t kResourceDirectory = kOptional + 112 + 16;  // RVA, Size
constexpr uint32_t kSectionTable = kOptional + 240;
constexpr uint32_t kSectionVirtualAddress = kSectionTable + 12;
constexpr uint32_t kSectionRawSize = kSectionTable + 16;
constexpr uint32_t kSectionRawOffset = kSectionTable + 20;
constexpr uint32_t kRsrc = 0x200;  // file offset of the tree; its RVA is 0x1000
constexpr uint32_t kRsrcRva = 0x1000;
// Offsets inside the tree.
constexpr uint32_t kRoot = 0x00;           // two ID entries: 14 (group icon), 16 (version)
constexpr uint32_t kGroupNames = 0x20;     // one named entry, "APPICON"
constexpr uint32_t kVersionNames = 0x38;   // one ID entry, 1
constexpr uint32_t kGroupLanguages = 0x50; // 1033
constexpr uint32_t kVersionLanguages = 0x68;
constexpr uint32_t kGroupData = 0x80;      // data entries: RVA, Size, CodePage, Reserved
constexpr uint32_t kVersionData = 0x90;
constexpr uint32_t kNameString = 0xA0;     // 7, "APPICON"
constexpr uint32_t kGroupBytes = 0xB0;     // a 20-byte GRPICONDIR
constexpr uint32_t kVersionBytes = 0xC8;   // the version block
}  // namespace pe_layout

// A PE32+ image with one .rsrc section holding an icon group APPICON and the
// version resource `block` (ID 1, language 1033), which ends the file.
Bytes BuildPe(const Bytes& block);

// File offsets in the ELF file that BuildElf makes.
namespace elf_layout {
constexpr uint32_t kSectionTableOffset = 0x28;  // e_shoff
constexpr uint32_t kEntrySize = 0x3A;           // e_shentsize
constexpr uint32_t kCount = 0x3C;               // e_shnum
constexpr uint32_t kNamesIndex = 0x3E;          // e_shstrndx
constexpr uint32_t kNames = 0x40;               // the section-name table
constexpr uint32_t kData = 0x60;                // the embedded section's bytes, with no gap
}  // namespace elf_layout

// A 64-bit little-endian ELF file with a null section, .shstrtab and a section
// named `section` holding `data`; the section header table ends the file.
// `*table` receives the table's offset (section i's header is at table + 64 i).
// With `gap`, that many zero bytes lie between the names and the data, the way
// a program's code lies between the ELF header and an added section.
Bytes BuildElf(const Bytes& data, const std::string& section, uint64_t* table, size_t gap = 0);

void Put16(Bytes* b, size_t at, uint16_t v);
void Put32(Bytes* b, size_t at, uint32_t v);
void Put64(Bytes* b, size_t at, uint64_t v);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// A file the build made, by the path compiled in; an environment variable of
// the same name overrides it. Empty when neither names an existing file.
std::string BuiltFile(const char* variable, const char* compiled_in);

// Looks the resource up in `bytes`; the status, and on success the bytes.
PosixResourceStatus Lookup(const Bytes& bytes, const PosixResourceKey& key, Bytes* data, PosixResourceLocation* where = nullptr);

// The version block of `bytes` (PosixFindVersionResource), or an empty vector.
Bytes VersionBlock(const Bytes& bytes);

// One block of a version tree, as the tests read it to check what the build
// put in the resource (the layer reads only the root): wLength, wValueLength,
// wType, a NUL-terminated UTF-16 key, padding to 32 bits, the value, padding,
// the children. Offsets count from the start of the tree.
struct TreeBlock {
  std::string key;  // as ASCII; a unit beyond ASCII becomes '?'
  uint16_t type;    // 1 text, 0 binary
  size_t valueOffset;
  size_t valueBytes;  // text values: two bytes a unit
  size_t childrenOffset;
  size_t end;
};

// The root block of `tree`; false when it does not lie inside.
bool RootBlock(const Bytes& tree, TreeBlock* root);
// The children of `parent`, in file order, up to the first that does not fit.
std::vector<TreeBlock> ChildBlocks(const Bytes& tree, const TreeBlock& parent);
// A text value as ASCII, up to its NUL.
std::string TextValue(const Bytes& tree, const TreeBlock& block);

#endif  // DOTFOLD_TESTS_RESOURCE_FIXTURES_H
