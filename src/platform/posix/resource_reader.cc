// Finding Windows resources in PE, ELF and .res files; the fixed block of a
// version resource.
//
// Emulates: what the Windows loader and version.dll read of a file to find
// its version resource: the PE resource tree, or a .res file (bare, or in the
// native executable's ELF section), then the root of the VS_VERSIONINFO tree.
// Cannot: read 16-bit (ANSI-keyed) version resources, ELF files that are
// big-endian or hold more sections than a 16-bit count, or anything of the
// version tree below its root.
//
// Sections: reading through a range; the PE resource tree; .res files; the ELF
// section table; the public look-ups; the fixed block.
//
// All integers in these formats are little-endian. Offsets are carried in 64
// bits and every range is checked as "offset <= size && length <= size - offset",
// which cannot overflow. Every loop is bounded by a count that was itself checked,
// or by a cursor that moves forward by at least a fixed step.
#include "platform/posix/resource_reader.h"

#include <string.h>

namespace {

// ---- Reading through a range --------------------------------------------------

// A range of a source; reads outside it fail before they reach the source.
struct SourceRange {
  const PosixByteSource* source;
  uint64_t base;
  uint64_t size;
};

bool InRange(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Copies [offset, offset + length) of the range; false when the range does
// not lie inside it or cannot be read.
bool ReadAt(const SourceRange& range, uint64_t offset, void* out, size_t length) {
  if (!InRange(range.size, offset, length)) return false;
  return range.source->readAt(range.source->context, range.base + offset, out, length);
}

// The part [offset, offset + size) of `outer`; false when it does not fit.
bool SubRange(const SourceRange& outer, uint64_t offset, uint64_t size, SourceRange* inner) {
  if (!InRange(outer.size, offset, size)) return false;
  inner->source = outer.source;
  inner->base = outer.base + offset;
  inner->size = size;
  return true;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// The 16- or 32-bit number at `offset` of the range; false when unreadable.
bool Read16(const SourceRange& range, uint64_t offset, uint16_t* value) {
  uint8_t b[2];
  if (!ReadAt(range, offset, b, sizeof b)) return false;
  *value = Le16(b);
  return true;
}

bool Read32(const SourceRange& range, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!ReadAt(range, offset, b, sizeof b)) return false;
  *value = Le32(b);
  return true;
}

uint64_t Align4(uint64_t value) { return (value + 3) & ~static_cast<uint64_t>(3); }

char FoldAscii(uint32_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// True when the `chars` UTF-16 units at `units` spell `text` (of `length`
// bytes), ignoring ASCII case.
bool Utf16EqualsAscii(const uint8_t* units, uint32_t chars, const char* text, size_t length) {
  if (chars != length) return false;
  for (uint32_t i = 0; i < chars; ++i) {
    uint16_t c = Le16(units + 2 * i);
    if (c > 0x7F || FoldAscii(c) != FoldAscii(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// What a resource directory level or a .res header is matched against.
struct NameMatch {
  const char* name;  // nullptr: by id
  size_t nameLength;
  uint32_t id;  // 0 with name nullptr: the first entry
};

NameMatch MatchId(uint32_t id) {
  NameMatch match = {nullptr, 0, id};
  return match;
}

NameMatch MatchName(const char* name, uint16_t id) {
  if (name == nullptr) return MatchId(id);
  NameMatch match = {name, strlen(name), 0};
  return match;
}

const size_t kMaxNameLength = 256;  // longer names are never asked for

// ---- PE images ------------------------------------------------------------------

// The loader refuses images with more sections than this.
const uint32_t kMaxPeSections = 96;

struct PeSection {
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawOffset;
};

struct PeImage {
  SourceRange file;
  PeSection sections[kMaxPeSections];
  uint32_t sectionCount;
};

// The file offset of `size` bytes at relative virtual address `rva`: they must
// lie inside one section's raw data, and that inside the file.
bool RvaToOffset(const PeImage& pe, uint32_t rva, uint32_t size, uint64_t* offset) {
  for (uint32_t i = 0; i < pe.sectionCount; ++i) {
    const PeSection& s = pe.sections[i];
    if (rva < s.virtualAddress) continue;
    uint64_t into = rva - s.virtualAddress;
    if (!InRange(s.rawSize, into, size)) continue;
    uint64_t at = static_cast<uint64_t>(s.rawOffset) + into;
    if (!InRange(pe.file.size, at, size)) return false;
    *offset = at;
    return true;
  }
  return false;
}

// Reads the headers and the section table; sets `*resourceRva` to the resource
// directory's address (0 when there is none). False on a header that fails a check.
bool ReadPeHeaders(const SourceRange& file, PeImage* pe, uint32_t* resourceRva) {
  pe->file = file;
  uint32_t peOffset;
  if (!Read32(file, 0x3C, &peOffset)) return false;  // e_lfanew
  uint8_t h[24];                                     // "PE\0\0" and the COFF header
  if (!ReadAt(file, peOffset, h, sizeof h) || memcmp(h, "PE\0\0", 4) != 0) return false;
  uint32_t sectionCount = Le16(h + 6);
  uint32_t optionalSize = Le16(h + 20);
  if (sectionCount > kMaxPeSections) return false;

  uint64_t optional = static_cast<uint64_t>(peOffset) + sizeof h;
  uint16_t magic;
  if (optionalSize < 2 || !Read16(file, optional, &magic)) return false;
  uint32_t directories;  // offset of the data directories in the optional header
  if (magic == 0x10B) {
    directories = 96;  // PE32
  } else if (magic == 0x20B) {
    directories = 112;  // PE32+
  } else {
    return false;
  }
  uint32_t directoryCount;
  if (optionalSize < directories || !Read32(file, optional + directories - 4, &directoryCount)) return false;
  *resourceRva = 0;
  uint64_t resourceEntry = directories + 2 * 8;  // entry 2: the resource table
  if (directoryCount > 2 && resourceEntry + 8 <= optionalSize) {
    if (!Read32(file, optional + resourceEntry, resourceRva)) return false;
  }

  uint64_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint8_t s[40];
    if (!ReadAt(file, table + 40 * i, s, sizeof s)) return false;
    pe->sections[i].virtualAddress = Le32(s + 12);
    pe->sections[i].rawSize = Le32(s + 16);
    pe->sections[i].rawOffset = Le32(s + 20);
  }
  pe->sectionCount = sectionCount;
  return true;
}

// Directory levels of the resource tree.
enum { kLevelType, kLevelName, kLevelLanguage, kLevelCount };

// True when the directory string at `offset` of `rsrc` (a 16-bit length, then
// UTF-16 units) is `match.name`.
bool DirectoryNameIs(const SourceRange& rsrc, uint32_t offset, const NameMatch& match) {
  uint16_t chars;
  if (!Read16(rsrc, offset, &chars) || chars != match.nameLength || chars > kMaxNameLength) return false;
  uint8_t units[2 * kMaxNameLength];
  if (!ReadAt(rsrc, static_cast<uint64_t>(offset) + 2, units, 2u * chars)) return false;
  return Utf16EqualsAscii(units, chars, match.name, match.nameLength);
}

// In the directory at `offset`, the first entry that `match` accepts. Sets
// `*id` to the entry's name field and `*target` to its data field.
// kResourceNotFound when no entry matches, kResourceNoContainer on a bad read.
PosixResourceStatus FindDirectoryEntry(const SourceRange& rsrc, uint32_t offset, const NameMatch& match, uint32_t* id,
                                       uint32_t* target) {
  uint8_t header[16];
  if (!ReadAt(rsrc, offset, header, sizeof header)) return kResourceNoContainer;
  uint32_t count = static_cast<uint32_t>(Le16(header + 12)) + Le16(header + 14);
  uint64_t entries = static_cast<uint64_t>(offset) + sizeof header;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[8];
    if (!ReadAt(rsrc, entries + 8 * i, e, sizeof e)) return kResourceNoContainer;
    uint32_t name = Le32(e);
    bool named = (name & 0x80000000u) != 0;
    bool hit;
    if (match.name != nullptr) {
      hit = named && DirectoryNameIs(rsrc, name & 0x7FFFFFFFu, match);
    } else {
      hit = match.id == 0 || (!named && name == match.id);
    }
    if (hit) {
      *id = name;
      *target = Le32(e + 4);
      return kResourceFound;
    }
  }
  return kResourceNotFound;
}

// `key` in the PE image that `file` holds.
PosixResourceStatus FindInPe(const SourceRange& file, const PosixResourceKey& key, PosixResourceLocation* found) {
  PeImage pe;  // about 1.2 KB, on the stack
  uint32_t rsrcRva;
  if (!ReadPeHeaders(file, &pe, &rsrcRva)) return kResourceNoContainer;
  if (rsrcRva == 0) return kResourceNoResources;
  uint64_t rsrcOffset;
  if (!RvaToOffset(pe, rsrcRva, 16, &rsrcOffset)) return kResourceNoContainer;
  // The tree's own offsets count from its start and may reach to the file's end;
  // the data entries' RVAs are mapped through the section table again.
  SourceRange rsrc = {file.source, file.base + rsrcOffset, file.size - rsrcOffset};

  const NameMatch levelMatch[kLevelCount] = {MatchId(key.typeId), MatchName(key.name, key.nameId),
                                             MatchId(key.language)};
  uint32_t offset = 0;  // of the current directory within the tree
  uint32_t language = 0;
  for (int level = kLevelType; level < kLevelCount; ++level) {
    uint32_t id, target;
    PosixResourceStatus status = FindDirectoryEntry(rsrc, offset, levelMatch[level], &id, &target);
    if (status != kResourceFound) return status;
    bool subdirectory = (target & 0x80000000u) != 0;
    // Types and names lead to directories, languages to data entries: the
    // fixed depth is also what keeps a tree that points back at itself finite.
    if (subdirectory != (level != kLevelLanguage)) return kResourceNoContainer;
    offset = target & 0x7FFFFFFFu;
    language = id;
  }
  uint8_t entry[16];  // OffsetToData (an RVA), Size, CodePage, Reserved
  if (!ReadAt(rsrc, offset, entry, sizeof entry)) return kResourceNoContainer;
  uint32_t size = Le32(entry + 4);
  uint64_t at;
  if (!RvaToOffset(pe, Le32(entry), size, &at)) return kResourceNoContainer;
  found->offset = file.base + at;
  found->size = size;
  found->language = static_cast<uint16_t>(language);
  return kResourceFound;
}

// ---- .res files -------------------------------------------------------------------

// Every .res file opens with an empty entry that marks it as 32-bit: no data,
// a 32-byte header, type 0 and name 0 given as numbers.
const uint8_t kResSignature[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

const uint32_t kMaxResHeader = 8 + 2 * (2 + 2 * kMaxNameLength + 2) + 16;
const uint32_t kMinResHeader = 32;
const uint32_t kMaxResEntries = 65536;

// A type or name field of a .res header at `*at`: 0xFFFF and a number, or a
// NUL-terminated UTF-16 string. Moves `*at` past it; false when it runs past
// the header.
bool ResNameMatches(const uint8_t* header, uint32_t size, uint32_t* at, const NameMatch& match, uint32_t* id,
                    bool* matches) {
  if (*at + 2 > size) return false;
  if (Le16(header + *at) == 0xFFFF) {
    if (*at + 4 > size) return false;
    *id = Le16(header + *at + 2);
    *matches = match.name == nullptr && (match.id == 0 || match.id == *id);
    *at += 4;
    return true;
  }
  uint32_t start = *at;
  while (Le16(header + *at) != 0) {
    *at += 2;
    if (*at + 2 > size) return false;
  }
  *id = 0;
  *matches =
      (match.name == nullptr && match.id == 0) ||
      (match.name != nullptr && Utf16EqualsAscii(header + start, (*at - start) / 2, match.name, match.nameLength));
  *at += 2;
  return true;
}

// `key` in the .res file that `res` holds.
PosixResourceStatus FindInRes(const SourceRange& res, const PosixResourceKey& key, PosixResourceLocation* found) {
  uint8_t signature[sizeof kResSignature];
  if (!ReadAt(res, 0, signature, sizeof signature) || memcmp(signature, kResSignature, sizeof signature) != 0) {
    return kResourceNoContainer;
  }
  const NameMatch typeMatch = MatchId(key.typeId);
  const NameMatch nameMatch = MatchName(key.name, key.nameId);
  uint64_t at = 0;
  for (uint32_t n = 0; n < kMaxResEntries && at < res.size; ++n) {
    uint8_t header[kMaxResHeader];
    uint32_t dataSize, headerSize;
    if (!Read32(res, at, &dataSize) || !Read32(res, at + 4, &headerSize)) return kResourceNoContainer;
    if (headerSize < kMinResHeader || headerSize > kMaxResHeader || headerSize % 4 != 0) {
      return kResourceNoContainer;
    }
    if (!ReadAt(res, at, header, headerSize)) return kResourceNoContainer;
    uint32_t field = 8, typeId, nameId;
    bool typeHit, nameHit;
    if (!ResNameMatches(header, headerSize, &field, typeMatch, &typeId, &typeHit) ||
        !ResNameMatches(header, headerSize, &field, nameMatch, &nameId, &nameHit)) {
      return kResourceNoContainer;
    }
    field = static_cast<uint32_t>(Align4(field));
    if (field + 16 > headerSize) return kResourceNoContainer;  // DataVersion .. Characteristics
    uint16_t language = Le16(header + field + 6);
    uint64_t data = at + headerSize;
    if (!InRange(res.size, data, dataSize)) return kResourceNoContainer;
    bool languageHit = key.language == 0 || key.language == language;
    if (n > 0 && typeHit && key.typeId != 0 && nameHit && languageHit) {
      found->offset = res.base + data;
      found->size = dataSize;
      found->language = language;
      return kResourceFound;
    }
    at = Align4(data + dataSize);  // headerSize >= 32: the cursor always moves
  }
  return kResourceNotFound;
}

// ---- ELF files --------------------------------------------------------------------

const uint32_t kElfSectionNoBits = 8;  // SHT_NOBITS: no bytes in the file

// The section named `name` of the little-endian ELF file in `file`. In a file
// that objcopy wrote, the section names and then the table end the file, and
// the added section lies just before them once the symbols are stripped: a
// source that reads the last few KB at once serves all three in one read.
PosixResourceStatus FindElfSection(const SourceRange& file, const char* name, SourceRange* section) {
  uint8_t h[64];
  if (!ReadAt(file, 0, h, 52)) return kResourceNoContainer;  // the shorter, 32-bit header
  bool wide = h[4] == 2;
  if ((h[4] != 1 && !wide) || h[5] != 1) return kResourceNoContainer;  // class; little-endian only
  if (wide && !ReadAt(file, 0, h, 64)) return kResourceNoContainer;
  uint64_t table = wide ? Le64(h + 0x28) : Le32(h + 0x20);
  uint32_t entrySize = Le16(h + (wide ? 0x3A : 0x2E));
  uint32_t count = Le16(h + (wide ? 0x3C : 0x30));
  uint32_t namesIndex = Le16(h + (wide ? 0x3E : 0x32));
  uint32_t needed = wide ? 64 : 40;
  // Files with more sections than a 16-bit count holds say 0 here; ours never do.
  if (count == 0) return kResourceNoResources;
  if (entrySize < needed || namesIndex >= count) return kResourceNoContainer;
  if (!InRange(file.size, table, static_cast<uint64_t>(entrySize) * count)) return kResourceNoContainer;

  SourceRange names = file;
  size_t length = strlen(name) + 1;  // with its NUL
  char text[sizeof kEmbeddedResourceSection];
  if (length > sizeof text) return kResourceNotFound;
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 reads the section-name table's own header, pass 1 the others.
    uint32_t first = pass == 0 ? namesIndex : 0;
    uint32_t last = pass == 0 ? namesIndex + 1 : count;
    for (uint32_t i = first; i < last; ++i) {
      uint8_t s[64];
      if (!ReadAt(file, table + static_cast<uint64_t>(entrySize) * i, s, needed)) return kResourceNoContainer;
      uint32_t nameOffset = Le32(s);
      uint32_t type = Le32(s + 4);
      uint64_t offset = wide ? Le64(s + 0x18) : Le32(s + 0x10);
      uint64_t size = wide ? Le64(s + 0x20) : Le32(s + 0x14);
      if (type == kElfSectionNoBits) size = 0;
      if (pass == 0) {
        if (!SubRange(file, offset, size, &names)) return kResourceNoContainer;
        continue;
      }
      if (!ReadAt(names, nameOffset, text, length) || memcmp(text, name, length) != 0) continue;
      if (!SubRange(file, offset, size, section)) return kResourceNoContainer;
      return kResourceFound;
    }
  }
  return kResourceNoResources;
}

// The reader of a PosixMemorySource: a copy out of the buffer.
bool MemoryReadAt(void* context, uint64_t offset, void* out, size_t length) {
  const PosixMemoryBytes* bytes = static_cast<const PosixMemoryBytes*>(context);
  if (!InRange(bytes->size, offset, length)) return false;
  if (length != 0) memcpy(out, bytes->data + offset, length);
  return true;
}

}  // namespace

// ---- Public look-ups ------------------------------------------------------------

PosixByteSource PosixMemorySource(PosixMemoryBytes* bytes) {
  PosixByteSource source = {bytes->size, MemoryReadAt, bytes};
  return source;
}

// By the first bytes: "MZ" a PE image, "\x7F" "ELF" an ELF file, anything else
// had better be a .res file.
PosixResourceStatus PosixFindResource(const PosixByteSource& source, const PosixResourceKey& key,
                                      PosixResourceLocation* found) {
  SourceRange file = {&source, 0, source.size};
  uint8_t magic[4];
  if (!ReadAt(file, 0, magic, sizeof magic)) return kResourceNoContainer;
  if (magic[0] == 'M' && magic[1] == 'Z') return FindInPe(file, key, found);
  if (memcmp(magic, "\x7F" "ELF", 4) == 0) {
    SourceRange section;
    PosixResourceStatus status = FindElfSection(file, kEmbeddedResourceSection, &section);
    if (status != kResourceFound) return status;
    return FindInRes(section, key, found);
  }
  return FindInRes(file, key, found);
}

PosixResourceStatus PosixFindVersionResource(const PosixByteSource& source, PosixResourceLocation* found) {
  PosixResourceKey version = {kResourceTypeVersion, nullptr, 0, 0};
  PosixResourceLocation at;
  PosixResourceStatus status = PosixFindResource(source, version, &at);
  if (status != kResourceFound) return status;
  SourceRange file = {&source, 0, source.size};
  uint16_t length;  // the root block's wLength
  if (!Read16(file, at.offset, &length) || length < 6 || length > at.size) return kResourceNoContainer;
  at.size = length;
  *found = at;
  return kResourceFound;
}

// ---- The fixed block ----------------------------------------------------------------

// The root block: wLength, wValueLength, wType (0: binary), the key
// "VS_VERSION_INFO" and its NUL in UTF-16, padding to 32 bits, then the value.
bool PosixFindFixedFileInfo(const uint8_t* block, uint32_t size, uint32_t* offset, uint32_t* length) {
  const uint32_t kHeader = 6;
  const uint32_t kFixedInfoSize = 52;  // VS_FIXEDFILEINFO: 13 DWORDs
  const uint32_t kFixedInfoSignature = 0xFEEF04BD;
  const char kRootKey[] = "VS_VERSION_INFO";
  const uint32_t keyChars = sizeof kRootKey - 1;
  const uint32_t value = static_cast<uint32_t>(Align4(kHeader + 2 * (keyChars + 1)));
  if (size < kHeader) return false;
  uint32_t blockLength = Le16(block);
  uint32_t valueLength = Le16(block + 2);
  if (blockLength > size || Le16(block + 4) != 0) return false;
  if (valueLength < kFixedInfoSize || !InRange(blockLength, value, valueLength)) return false;
  if (!Utf16EqualsAscii(block + kHeader, keyChars, kRootKey, keyChars) || Le16(block + kHeader + 2 * keyChars) != 0) {
    return false;
  }
  if (Le32(block + value) != kFixedInfoSignature) return false;
  *offset = value;
  *length = valueLength;
  return true;
}
