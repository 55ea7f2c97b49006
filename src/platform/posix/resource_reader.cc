// Finding Windows resources in PE, ELF and .res files; walking VS_VERSIONINFO.
//
// Sections: reading through a window; the PE resource tree; .res files; the ELF
// section table; the public look-ups; the version tree.
//
// All integers in these formats are little-endian. Offsets are carried in 64
// bits and every range is checked as "offset <= size && length <= size - offset",
// which cannot overflow. Every loop is bounded by a count that was itself checked,
// or by a cursor that moves forward by at least a fixed step.
#include "platform/posix/resource_reader.h"

#include <string.h>

namespace {

// ---- Reading through a window -------------------------------------------------

// A range of a source; reads outside it fail before they reach the source.
struct Window {
  const ByteSource* source;
  uint64_t base;
  uint64_t size;
};

bool InRange(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

bool ReadAt(const Window& window, uint64_t offset, void* out, size_t length) {
  if (!InRange(window.size, offset, length)) return false;
  return window.source->read_at(window.source->context, window.base + offset, out, length);
}

// The part [offset, offset + size) of `outer`; false when it does not fit.
bool SubWindow(const Window& outer, uint64_t offset, uint64_t size, Window* inner) {
  if (!InRange(outer.size, offset, size)) return false;
  *inner = Window{outer.source, outer.base + offset, size};
  return true;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool Read16(const Window& window, uint64_t offset, uint16_t* value) {
  uint8_t b[2];
  if (!ReadAt(window, offset, b, sizeof b)) return false;
  *value = Le16(b);
  return true;
}

bool Read32(const Window& window, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!ReadAt(window, offset, b, sizeof b)) return false;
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
  const char* name;  // NULL: by id
  size_t name_length;
  uint32_t id;       // 0 with name NULL: the first entry
};

NameMatch MatchId(uint32_t id) { return NameMatch{nullptr, 0, id}; }

NameMatch MatchName(const char* name, uint16_t id) {
  if (name == nullptr) return MatchId(id);
  return NameMatch{name, strlen(name), 0};
}

constexpr size_t kMaxNameLength = 256;  // longer names are never asked for

// ---- PE images ------------------------------------------------------------------

// The loader refuses images with more sections than this.
constexpr uint32_t kMaxPeSections = 96;

struct PeSection {
  uint32_t virtual_address;
  uint32_t raw_size;
  uint32_t raw_offset;
};

struct PeImage {
  Window file;
  PeSection sections[kMaxPeSections];
  uint32_t section_count;
};

// The file offset of `size` bytes at relative virtual address `rva`: they must
// lie inside one section's raw data, and that inside the file.
bool RvaToOffset(const PeImage& pe, uint32_t rva, uint32_t size, uint64_t* offset) {
  for (uint32_t i = 0; i < pe.section_count; ++i) {
    const PeSection& s = pe.sections[i];
    if (rva < s.virtual_address) continue;
    uint64_t into = rva - s.virtual_address;
    if (!InRange(s.raw_size, into, size)) continue;
    uint64_t at = static_cast<uint64_t>(s.raw_offset) + into;
    if (!InRange(pe.file.size, at, size)) return false;
    *offset = at;
    return true;
  }
  return false;
}

// Reads the headers and the section table; sets `*resource_rva` to the resource
// directory's address (0 when there is none).
bool ReadPeHeaders(const Window& file, PeImage* pe, uint32_t* resource_rva) {
  pe->file = file;
  uint32_t pe_offset;
  if (!Read32(file, 0x3C, &pe_offset)) return false;  // e_lfanew
  uint8_t h[24];                                       // "PE\0\0" and the COFF header
  if (!ReadAt(file, pe_offset, h, sizeof h) || memcmp(h, "PE\0\0", 4) != 0) return false;
  uint32_t section_count = Le16(h + 6);
  uint32_t optional_size = Le16(h + 20);
  if (section_count > kMaxPeSections) return false;

  uint64_t optional = static_cast<uint64_t>(pe_offset) + sizeof h;
  uint16_t magic;
  if (optional_size < 2 || !Read16(file, optional, &magic)) return false;
  uint32_t directories;  // offset of the data directories in the optional header
  if (magic == 0x10B) {
    directories = 96;  // PE32
  } else if (magic == 0x20B) {
    directories = 112;  // PE32+
  } else {
    return false;
  }
  uint32_t directory_count;
  if (optional_size < directories || !Read32(file, optional + directories - 4, &directory_count)) return false;
  *resource_rva = 0;
  uint64_t resource_entry = directories + 2 * 8;  // entry 2: the resource table
  if (directory_count > 2 && resource_entry + 8 <= optional_size) {
    if (!Read32(file, optional + resource_entry, resource_rva)) return false;
  }

  uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    uint8_t s[40];
    if (!ReadAt(file, table + 40 * i, s, sizeof s)) return false;
    pe->sections[i] = PeSection{Le32(s + 12), Le32(s + 16), Le32(s + 20)};
  }
  pe->section_count = section_count;
  return true;
}

// Directory levels of the resource tree.
enum { kLevelType, kLevelName, kLevelLanguage, kLevelCount };

// True when the directory string at `offset` of `rsrc` (a 16-bit length, then
// UTF-16 units) is `match.name`.
bool DirectoryNameIs(const Window& rsrc, uint32_t offset, const NameMatch& match) {
  uint16_t chars;
  if (!Read16(rsrc, offset, &chars) || chars != match.name_length || chars > kMaxNameLength) return false;
  uint8_t units[2 * kMaxNameLength];
  if (!ReadAt(rsrc, static_cast<uint64_t>(offset) + 2, units, 2u * chars)) return false;
  return Utf16EqualsAscii(units, chars, match.name, match.name_length);
}

// In the directory at `offset`, the first entry that `match` accepts. Sets
// `*id` to the entry's name field and `*target` to its data field.
// kResourceNotFound when no entry matches, kResourceNoContainer on a bad read.
ResourceStatus FindDirectoryEntry(const Window& rsrc, uint32_t offset, const NameMatch& match, uint32_t* id,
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

ResourceStatus FindInPe(const Window& file, const ResourceKey& key, ResourceLocation* found) {
  static_assert(sizeof(PeImage) < 2048, "the PE headers live on the stack");
  PeImage pe;
  uint32_t rsrc_rva;
  if (!ReadPeHeaders(file, &pe, &rsrc_rva)) return kResourceNoContainer;
  if (rsrc_rva == 0) return kResourceNoResources;
  uint64_t rsrc_offset;
  if (!RvaToOffset(pe, rsrc_rva, 16, &rsrc_offset)) return kResourceNoContainer;
  // The tree's own offsets count from its start and may reach to the file's end;
  // the data entries' RVAs are mapped through the section table again.
  Window rsrc{file.source, file.base + rsrc_offset, file.size - rsrc_offset};

  const NameMatch level_match[kLevelCount] = {MatchId(key.type_id), MatchName(key.name, key.name_id),
                                              MatchId(key.language)};
  uint32_t offset = 0;  // of the current directory within the tree
  uint32_t language = 0;
  for (int level = kLevelType; level < kLevelCount; ++level) {
    uint32_t id, target;
    ResourceStatus status = FindDirectoryEntry(rsrc, offset, level_match[level], &id, &target);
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
  *found = ResourceLocation{file.base + at, size, static_cast<uint16_t>(language)};
  return kResourceFound;
}

// ---- .res files -------------------------------------------------------------------

// Every .res file opens with an empty entry that marks it as 32-bit: no data,
// a 32-byte header, type 0 and name 0 given as numbers.
constexpr uint8_t kResSignature[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

constexpr uint32_t kMaxResHeader = 8 + 2 * (2 + 2 * kMaxNameLength + 2) + 16;
constexpr uint32_t kMinResHeader = 32;
constexpr uint32_t kMaxResEntries = 65536;

// A type or name field of a .res header at `*at`: 0xFFFF and a number, or a
// NUL-terminated UTF-16 string. Moves `*at` past it.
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
  *matches = (match.name == nullptr && match.id == 0) ||
             (match.name != nullptr && Utf16EqualsAscii(header + start, (*at - start) / 2, match.name, match.name_length));
  *at += 2;
  return true;
}

ResourceStatus FindInRes(const Window& res, const ResourceKey& key, ResourceLocation* found) {
  uint8_t signature[sizeof kResSignature];
  if (!ReadAt(res, 0, signature, sizeof signature) || memcmp(signature, kResSignature, sizeof signature) != 0) {
    return kResourceNoContainer;
  }
  const NameMatch type_match = MatchId(key.type_id);
  const NameMatch name_match = MatchName(key.name, key.name_id);
  uint64_t at = 0;
  for (uint32_t n = 0; n < kMaxResEntries && at < res.size; ++n) {
    uint8_t header[kMaxResHeader];
    uint32_t fixed[2];  // DataSize, HeaderSize
    if (!Read32(res, at, &fixed[0]) || !Read32(res, at + 4, &fixed[1])) return kResourceNoContainer;
    uint32_t data_size = fixed[0], header_size = fixed[1];
    if (header_size < kMinResHeader || header_size > kMaxResHeader || header_size % 4 != 0) {
      return kResourceNoContainer;
    }
    if (!ReadAt(res, at, header, header_size)) return kResourceNoContainer;
    uint32_t field = 8, type_id, name_id;
    bool type_hit, name_hit;
    if (!ResNameMatches(header, header_size, &field, type_match, &type_id, &type_hit) ||
        !ResNameMatches(header, header_size, &field, name_match, &name_id, &name_hit)) {
      return kResourceNoContainer;
    }
    field = static_cast<uint32_t>(Align4(field));
    if (field + 16 > header_size) return kResourceNoContainer;  // DataVersion .. Characteristics
    uint16_t language = Le16(header + field + 6);
    uint64_t data = at + header_size;
    if (!InRange(res.size, data, data_size)) return kResourceNoContainer;
    bool language_hit = key.language == 0 || key.language == language;
    if (n > 0 && type_hit && key.type_id != 0 && name_hit && language_hit) {
      *found = ResourceLocation{res.base + data, data_size, language};
      return kResourceFound;
    }
    at = Align4(data + data_size);  // header_size >= 32: the cursor always moves
  }
  return kResourceNotFound;
}

// ---- ELF files --------------------------------------------------------------------

constexpr uint32_t kElfSectionNoBits = 8;  // SHT_NOBITS: no bytes in the file

// The section named `name` of the little-endian ELF file in `file`.
ResourceStatus FindElfSection(const Window& file, const char* name, Window* section) {
  uint8_t h[64];
  if (!ReadAt(file, 0, h, 52)) return kResourceNoContainer;  // the shorter, 32-bit header
  bool wide = h[4] == 2;
  if ((h[4] != 1 && !wide) || h[5] != 1) return kResourceNoContainer;  // class; little-endian only
  if (wide && !ReadAt(file, 0, h, 64)) return kResourceNoContainer;
  uint64_t table = wide ? Le64(h + 0x28) : Le32(h + 0x20);
  uint32_t entry_size = Le16(h + (wide ? 0x3A : 0x2E));
  uint32_t count = Le16(h + (wide ? 0x3C : 0x30));
  uint32_t names_index = Le16(h + (wide ? 0x3E : 0x32));
  uint32_t needed = wide ? 64 : 40;
  // Files with more sections than a 16-bit count holds say 0 here; ours never do.
  if (count == 0) return kResourceNoResources;
  if (entry_size < needed || names_index >= count) return kResourceNoContainer;
  if (!InRange(file.size, table, static_cast<uint64_t>(entry_size) * count)) return kResourceNoContainer;

  Window names = file;
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 reads the section-name table's own header, pass 1 the others.
    uint32_t first = pass == 0 ? names_index : 0;
    uint32_t last = pass == 0 ? names_index + 1 : count;
    for (uint32_t i = first; i < last; ++i) {
      uint8_t s[64];
      if (!ReadAt(file, table + static_cast<uint64_t>(entry_size) * i, s, needed)) return kResourceNoContainer;
      uint32_t name_offset = Le32(s);
      uint32_t type = Le32(s + 4);
      uint64_t offset = wide ? Le64(s + 0x18) : Le32(s + 0x10);
      uint64_t size = wide ? Le64(s + 0x20) : Le32(s + 0x14);
      if (type == kElfSectionNoBits) size = 0;
      if (pass == 0) {
        if (!SubWindow(file, offset, size, &names)) return kResourceNoContainer;
        continue;
      }
      char text[sizeof kEmbeddedResourceSection + 1];
      size_t length = strlen(name) + 1;
      if (length > sizeof text) return kResourceNotFound;
      if (!ReadAt(names, name_offset, text, length) || memcmp(text, name, length) != 0) continue;
      if (!SubWindow(file, offset, size, section)) return kResourceNoContainer;
      return kResourceFound;
    }
  }
  return kResourceNoResources;
}

}  // namespace

// ---- Public look-ups ------------------------------------------------------------

namespace {
bool MemoryReadAt(void* context, uint64_t offset, void* out, size_t length) {
  const MemoryBytes* bytes = static_cast<const MemoryBytes*>(context);
  if (!InRange(bytes->size, offset, length)) return false;
  if (length != 0) memcpy(out, bytes->data + offset, length);
  return true;
}
}  // namespace

ByteSource MemorySource(MemoryBytes* bytes) { return ByteSource{bytes->size, MemoryReadAt, bytes}; }

ResourceStatus FindResourceIn(const ByteSource& source, const ResourceKey& key, ResourceLocation* found) {
  Window file{&source, 0, source.size};
  uint8_t magic[4];
  if (!ReadAt(file, 0, magic, sizeof magic)) return kResourceNoContainer;
  if (magic[0] == 'M' && magic[1] == 'Z') return FindInPe(file, key, found);
  if (memcmp(magic, "\x7F" "ELF", 4) == 0) {
    Window section;
    ResourceStatus status = FindElfSection(file, kEmbeddedResourceSection, &section);
    if (status != kResourceFound) return status;
    return FindInRes(section, key, found);
  }
  return FindInRes(file, key, found);
}

ResourceStatus FindVersionResource(const ByteSource& source, ResourceLocation* found) {
  ResourceLocation at;
  ResourceStatus status = FindResourceIn(source, ResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &at);
  if (status != kResourceFound) return status;
  Window file{&source, 0, source.size};
  uint16_t length;  // the root block's wLength
  if (!Read16(file, at.offset, &length) || length < 6 || length > at.size) return kResourceNoContainer;
  at.size = length;
  *found = at;
  return kResourceFound;
}

// ---- The version tree -------------------------------------------------------------

namespace {

constexpr uint32_t kNodeHeader = 6;  // wLength, wValueLength, wType

// The block at `offset`, which must lie within [offset, limit) of `tree`.
bool ReadVersionNode(const uint8_t* tree, uint32_t offset, uint32_t limit, VersionNode* node) {
  if (!InRange(limit, offset, kNodeHeader)) return false;
  uint32_t length = Le16(tree + offset);
  if (length < kNodeHeader || length > limit - offset) return false;
  uint32_t end = offset + length;
  uint32_t value_length = Le16(tree + offset + 2);
  uint16_t type = Le16(tree + offset + 4);

  uint32_t key = offset + kNodeHeader;
  uint32_t nul = key;
  for (;;) {
    if (end - nul < 2) return false;  // no NUL inside the block
    if (Le16(tree + nul) == 0) break;
    nul += 2;
  }
  uint32_t value = static_cast<uint32_t>(Align4(nul + 2));
  if (value > end) value = end;
  uint32_t value_bytes = value_length;
  if (type == 1) {
    // Text values count UTF-16 units; some writers count bytes, so a text
    // that would run past its block is cut at the block's end.
    value_bytes = 2 * value_length;
    if (value_bytes > end - value) value_bytes = (end - value) & ~1u;
  } else if (value_bytes > end - value) {
    return false;
  }
  uint32_t children = static_cast<uint32_t>(Align4(static_cast<uint64_t>(value) + value_bytes));
  if (children > end) children = end;
  *node = VersionNode{offset, end, type, key, (nul - key) / 2, value, value_bytes, children};
  return true;
}

bool KeyEquals(const uint8_t* tree, const VersionNode& node, const char* key, size_t length) {
  return Utf16EqualsAscii(tree + node.key_offset, node.key_chars, key, length);
}

}  // namespace

bool VersionTreeRoot(const uint8_t* tree, uint32_t size, VersionNode* root) {
  return ReadVersionNode(tree, 0, size, root);
}

bool NextVersionChild(const uint8_t* tree, const VersionNode& parent, uint32_t* cursor, VersionNode* child) {
  uint64_t at = Align4(*cursor);
  if (at >= parent.end) return false;
  if (!ReadVersionNode(tree, static_cast<uint32_t>(at), parent.end, child)) return false;
  *cursor = child->end;  // at least a header further on
  return true;
}

bool VersionKeyIs(const uint8_t* tree, const VersionNode& node, const char* key) {
  return KeyEquals(tree, node, key, strlen(key));
}

bool FindVersionNode(const uint8_t* tree, uint32_t size, const char* path, VersionNode* found) {
  VersionNode node;
  if (!VersionTreeRoot(tree, size, &node)) return false;
  int depth = 1;
  const char* p = path;
  for (;;) {
    while (*p == '\\') ++p;
    if (*p == '\0') break;
    const char* component = p;
    while (*p != '\0' && *p != '\\') ++p;
    size_t length = static_cast<size_t>(p - component);
    if (++depth > kVersionTreeDepth) return false;
    uint32_t cursor = node.children_offset;
    VersionNode child;
    bool hit = false;
    while (NextVersionChild(tree, node, &cursor, &child)) {
      if (KeyEquals(tree, child, component, length)) {
        hit = true;
        break;
      }
    }
    if (!hit) return false;
    node = child;
  }
  *found = node;
  return true;
}

bool FindVersionRoot(const uint8_t* tree, uint32_t size, uint32_t* offset) {
  constexpr uint32_t kFixedInfoSize = 52;  // VS_FIXEDFILEINFO: 13 DWORDs
  constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
  VersionNode root;
  if (!VersionTreeRoot(tree, size, &root) || !VersionKeyIs(tree, root, "VS_VERSION_INFO")) return false;
  if (root.type != 0 || root.value_bytes < kFixedInfoSize) return false;
  if (Le32(tree + root.value_offset) != kFixedInfoSignature) return false;
  *offset = root.value_offset;
  return true;
}
