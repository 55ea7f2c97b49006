// Builders for the small PE and ELF files of the resource tests, and helpers.
#include "fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

// Stores v low byte first, whatever the host's byte order. A write past the end grows the vector
// with zeros instead of failing, and Put32 and Put64 inherit both through their nested calls.
// 0x20B is stored as 0B 02.
void Put16(Bytes* b, size_t at, uint16_t v) {
  if (b->size() < at + 2) b->resize(at + 2);
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void Put64(Bytes* b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Reads the low byte first, with no bounds check: the caller has to know that two bytes exist at
// p, or four for Get32.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

namespace {

// A resource directory with `entries` (name field, data field) pairs.
void PutDirectory(Bytes* b, size_t at, uint16_t named, uint16_t ids,
                  const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  // named and ids have to add up to entries.size(), with the named entries first; nothing here
  // checks it. The directory takes 16 + 8 n bytes, so the two-entry root fills 0x00 to 0x20, where
  // kGroupNames starts.
  Put32(b, at, 0);
  Put32(b, at + 4, 0);
  Put32(b, at + 8, 0);
  Put16(b, at + 12, named);
  Put16(b, at + 14, ids);
  for (size_t i = 0; i < entries.size(); ++i) {
    Put32(b, at + 16 + 8 * i, entries[i].first);
    Put32(b, at + 20 + 8 * i, entries[i].second);
  }
}

}  // namespace

Bytes BuildPe(const Bytes& block) {
  using namespace pe_layout;
  // The high bit of an entry's second field marks a subdirectory, and in its first field a name
  // string; the other 31 bits are an offset from the start of the tree.
  constexpr uint32_t kSubdirectory = 0x80000000u;
  Bytes b(kRsrc + kVersionBytes, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(&b, 0x3C, kPeHeader);
  std::memcpy(&b[kPeHeader], "PE\0\0", 4);
  Put16(&b, kPeHeader + 4, 0x8664);  // x86-64
  Put16(&b, kSectionCount, 1);
  // 240 is 112 fixed bytes plus 16 data directories of 8 bytes, which puts the section table at
  // 0x58 + 240 = 0x148.
  Put16(&b, kOptionalSize, 240);
  Put16(&b, kPeHeader + 22, 0x0022);
  Put16(&b, kOptional, 0x20B);
  Put32(&b, kDirectoryCount, 16);

  const uint32_t rsrc_size = kVersionBytes + static_cast<uint32_t>(block.size());
  Put32(&b, kResourceDirectory, kRsrcRva);
  Put32(&b, kResourceDirectory + 4, rsrc_size);
  std::memcpy(&b[kSectionTable], ".rsrc\0\0\0", 8);
  Put32(&b, kSectionTable + 8, rsrc_size);
  Put32(&b, kSectionVirtualAddress, kRsrcRva);
  Put32(&b, kSectionRawSize, rsrc_size);
  Put32(&b, kSectionRawOffset, kRsrc);

  const size_t r = kRsrc;
  PutDirectory(&b, r + kRoot, 0, 2, {{14, kSubdirectory | kGroupNames}, {16, kSubdirectory | kVersionNames}});
  PutDirectory(&b, r + kGroupNames, 1, 0, {{kSubdirectory | kNameString, kSubdirectory | kGroupLanguages}});
  PutDirectory(&b, r + kVersionNames, 0, 1, {{1, kSubdirectory | kVersionLanguages}});
  PutDirectory(&b, r + kGroupLanguages, 0, 1, {{1033, kGroupData}});
  PutDirectory(&b, r + kVersionLanguages, 0, 1, {{1033, kVersionData}});
  // Data entries hold RVAs, unlike the tree-relative offsets in the directories, so the section's
  // RVA is added. The block gets 0x1000 + 0xC8 = 0x10C8, which the section header maps back to
  // file offset 0x2C8.
  Put32(&b, r + kGroupData, kRsrcRva + kGroupBytes);
  Put32(&b, r + kGroupData + 4, 20);
  Put32(&b, r + kVersionData, kRsrcRva + kVersionBytes);
  Put32(&b, r + kVersionData + 4, static_cast<uint32_t>(block.size()));
  const char* name = "APPICON";
  // The name is counted, not NUL-terminated: 2 + 7 * 2 = 16 bytes, which end exactly at
  // kGroupBytes.
  Put16(&b, r + kNameString, 7);
  for (int i = 0; i < 7; ++i) Put16(&b, r + kNameString + 2 + 2 * i, static_cast<uint16_t>(name[i]));
  // GRPICONDIR: reserved, type 1, one entry of 32x32, 16 colours, 1 plane, 4 bpp, ID 1.
  Put16(&b, r + kGroupBytes + 2, 1);
  Put16(&b, r + kGroupBytes + 4, 1);
  b[r + kGroupBytes + 6] = 32;
  b[r + kGroupBytes + 7] = 32;
  b[r + kGroupBytes + 8] = 16;
  Put16(&b, r + kGroupBytes + 10, 1);
  Put16(&b, r + kGroupBytes + 12, 4);
  Put32(&b, r + kGroupBytes + 14, 744);
  Put16(&b, r + kGroupBytes + 18, 1);
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

Bytes BuildElf(const Bytes& data, const std::string& section, uint64_t* table, size_t gap) {
  using namespace elf_layout;
  Bytes b(kNames, 0);
  std::memcpy(&b[0], "\x7F" "ELF", 4);
  b[4] = 2;  // 64-bit
  b[5] = 1;  // little-endian
  b[6] = 1;  // version
  Put16(&b, 0x10, 2);     // ET_EXEC
  Put16(&b, 0x12, 0x3E);  // x86-64
  Put32(&b, 0x14, 1);
  Put16(&b, 0x34, 64);  // e_ehsize

  // The explicit lengths keep the embedded NULs, where a plain C string would stop. A NUL, nine
  // characters and a NUL make 11 bytes, so the section's own name starts at offset 11, the value
  // written to its header below.
  std::string names = std::string("\0.shstrtab\0", 11) + section + std::string("\0", 1);
  b.insert(b.end(), names.begin(), names.end());
  // Pads the names up to the data. With no gap they have 0x60 - 0x40 = 32 bytes, which leaves room
  // for a section name of at most 20 characters.
  b.resize(kData + gap, 0);
  b.insert(b.end(), data.begin(), data.end());
  b.resize((b.size() + 7) & ~size_t{7}, 0);
  *table = b.size();
  // Three zeroed headers; the first stays zero as the null section.
  b.resize(b.size() + 3 * 64, 0);
  const size_t s1 = *table + 64, s2 = *table + 128;
  Put32(&b, s1, 1);  // ".shstrtab"
  Put32(&b, s1 + 4, 3);  // SHT_STRTAB
  Put64(&b, s1 + 0x18, kNames);
  Put64(&b, s1 + 0x20, names.size());
  Put32(&b, s2, 11);
  Put32(&b, s2 + 4, 1);  // SHT_PROGBITS
  Put64(&b, s2 + 0x18, kData + gap);
  Put64(&b, s2 + 0x20, data.size());
  Put64(&b, kSectionTableOffset, *table);
  Put16(&b, kEntrySize, 64);
  Put16(&b, kCount, 3);
  Put16(&b, kNamesIndex, 1);
  return b;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string BuiltFile(const char* variable, const char* compiled_in) {
  const char* from_environment = std::getenv(variable);
  // A variable set to the empty string counts as unset. A non-empty one replaces the compiled-in
  // path outright: if it names no regular file the result is empty, with no second try.
  std::string path = from_environment != nullptr && from_environment[0] != '\0' ? from_environment : compiled_in;
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return path;
}

PosixResourceStatus Lookup(const Bytes& bytes, const PosixResourceKey& key, Bytes* data, PosixResourceLocation* where) {
  PosixMemoryBytes memory{bytes.data(), bytes.size()};
  PosixByteSource source = PosixMemorySource(&memory);
  PosixResourceLocation found;
  PosixResourceStatus status = PosixFindResource(source, key, &found);
  if (status == kResourceFound) {
    // Only success touches the outputs, so a caller that reuses data after a failed look-up still
    // has the earlier bytes.
    data->assign(bytes.begin() + static_cast<ptrdiff_t>(found.offset),
                 bytes.begin() + static_cast<ptrdiff_t>(found.offset + found.size));
    if (where != nullptr) *where = found;
  }
  return status;
}

Bytes VersionBlock(const Bytes& bytes) {
  PosixMemoryBytes memory{bytes.data(), bytes.size()};
  PosixByteSource source = PosixMemorySource(&memory);
  PosixResourceLocation found;
  if (PosixFindVersionResource(source, &found) != kResourceFound) return Bytes();
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(found.offset),
               bytes.begin() + static_cast<ptrdiff_t>(found.offset + found.size));
}

namespace {

// UTF-16 units as ASCII, up to a NUL or the end of the range.
std::string Ascii(const Bytes& tree, size_t offset, size_t units) {
  std::string out;
  for (size_t i = 0; i < units && offset + 2 * i + 2 <= tree.size(); ++i) {
    uint16_t c = Get16(&tree[offset + 2 * i]);
    if (c == 0) break;
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

size_t Align4(size_t value) { return (value + 3) & ~size_t{3}; }

bool ReadBlock(const Bytes& tree, size_t offset, size_t limit, TreeBlock* block) {
  if (offset + 6 > limit || limit > tree.size()) return false;
  size_t length = Get16(&tree[offset]);
  // wLength counts from the block's own start, header included. At least 6 means that the end lies
  // past offset, which keeps the loop in ChildBlocks moving.
  if (length < 6 || offset + length > limit) return false;
  block->end = offset + length;
  block->type = Get16(&tree[offset + 4]);
  size_t nul = offset + 6;
  while (nul + 2 <= block->end && Get16(&tree[nul]) != 0) nul += 2;
  if (nul + 2 > block->end) return false;
  block->key = Ascii(tree, offset + 6, (nul - offset - 6) / 2);
  // The padding may be left out of wLength, so the aligned offset is held to the block's end. For
  // a 15-character key in a block at offset 0, the NUL is at 36 and the value at Align4(38) = 40.
  block->valueOffset = std::min(Align4(nul + 2), block->end);
  // wValueLength counts UTF-16 units for text and bytes for binary values.
  block->valueBytes = Get16(&tree[offset + 2]) * (block->type == 1 ? 2u : 1u);
  if (block->valueOffset + block->valueBytes > block->end) return false;
  block->childrenOffset = std::min(Align4(block->valueOffset + block->valueBytes), block->end);
  return true;
}

}  // namespace

bool RootBlock(const Bytes& tree, TreeBlock* root) { return ReadBlock(tree, 0, tree.size(), root); }

std::vector<TreeBlock> ChildBlocks(const Bytes& tree, const TreeBlock& parent) {
  std::vector<TreeBlock> out;
  TreeBlock child;
  // The limit passed down is the parent's end, so a child cannot reach past its parent. Aligning
  // child.end may step beyond that end, which stops the loop.
  for (size_t at = parent.childrenOffset; at < parent.end && ReadBlock(tree, at, parent.end, &child);
       at = Align4(child.end)) {
    out.push_back(child);
  }
  return out;
}

std::string TextValue(const Bytes& tree, const TreeBlock& block) {
  return Ascii(tree, block.valueOffset, block.valueBytes / 2);
}
