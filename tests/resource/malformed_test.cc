// Truncated, corrupted and hostile PE, ELF and .res files, and broken root
// blocks: each gives "no version" (or a range inside the input), never a read
// outside it; the asan preset runs these under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace pe_layout;

// Reads the built .res file afresh on each call. If it cannot be opened the vector is empty, and
// checks on the undamaged file, such as the one in ExpectCorruptions, fail before the damaged
// cases run.
Bytes DotfoldRes() { return ReadFileBytes(DOTFOLD_RES_FILE); }

Bytes RealBlock() { return VersionBlock(DotfoldRes()); }

// Runs the version look-up on an exact-size heap copy of `bytes`, so that any
// read past the end is an AddressSanitizer report.
PosixResourceStatus FindVersionIn(const Bytes& bytes, PosixResourceLocation* found) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  PosixMemoryBytes memory{copy.get(), bytes.size()};
  PosixResourceStatus status = PosixFindVersionResource(PosixMemorySource(&memory), found);
  if (status == kResourceFound) {
    EXPECT_LE(found->offset + found->size, bytes.size());
  }
  return status;
}

// Every prefix of `file` shorter than `needed` bytes holds no version; every
// longer one holds the same block as the whole file.
void ExpectEveryCut(const Bytes& file, size_t needed, const char* what) {
  PosixResourceLocation whole;
  // The whole file has to hold a version first; otherwise the cuts could be rejected for a reason
  // unrelated to their length.
  ASSERT_EQ(FindVersionIn(file, &whole), kResourceFound) << what;
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
    PosixResourceLocation found;
    PosixResourceStatus status = FindVersionIn(prefix, &found);
    if (cut < needed) {
      EXPECT_NE(status, kResourceFound) << what << " cut at " << cut;
    } else {
      ASSERT_EQ(status, kResourceFound) << what << " cut at " << cut;
      EXPECT_EQ(found.offset, whole.offset);
      EXPECT_EQ(found.size, whole.size);
    }
  }
}

TEST(Truncated, ResFileAtEveryOffset) {
  Bytes res = DotfoldRes();
  PosixResourceLocation where;
  Bytes data;
  // The end of the version data is the shortest length that can succeed; bytes after it may be
  // missing.
  ASSERT_EQ(Lookup(res, PosixResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &data, &where), kResourceFound);
  ExpectEveryCut(res, where.offset + where.size, "dotfold.res");
}

TEST(Truncated, PeImageAtEveryOffset) {
  Bytes pe = BuildPe(RealBlock());
  ExpectEveryCut(pe, pe.size(), "PE image");  // the version block ends the file
}

TEST(Truncated, ElfFileAtEveryOffset) {
  uint64_t table;
  // The section table comes after the data, so a cut of one byte already takes the end of the last
  // header away, although the .res bytes are all still there.
  Bytes elf = BuildElf(DotfoldRes(), kEmbeddedResourceSection, &table);
  ExpectEveryCut(elf, elf.size(), "ELF file");  // the section table ends the file
}

// One corruption of a valid file; `expected` is what the reader must answer.
struct Corruption {
  const char* what;
  // Damages its argument in place. ExpectCorruptions hands it a fresh copy, so cases do not add up
  // and their order does not matter.
  std::function<void(Bytes*)> apply;
  PosixResourceStatus expected;
};

void ExpectCorruptions(const Bytes& valid, const std::vector<Corruption>& cases) {
  PosixResourceLocation found;
  // Without this, a case that expects a refusal could pass because the base file was already
  // refused.
  ASSERT_EQ(FindVersionIn(valid, &found), kResourceFound) << "the uncorrupted file";
  for (const Corruption& c : cases) {
    Bytes file = valid;
    c.apply(&file);
    EXPECT_EQ(FindVersionIn(file, &found), c.expected) << c.what;
  }
}

constexpr uint32_t kSub = 0x80000000u;

TEST(Corrupted, PeImage) {
  const Bytes block = RealBlock();
  const uint32_t r = kRsrc;
  // The failures differ: kResourceNoContainer for a structure that does not hold together,
  // kResourceNoResources for an image without a usable resource directory, kResourceNotFound for a
  // readable tree without the entry. Many values sit at limits. An optional header of 100 bytes
  // ends before the directory count at 108, while 128 = 112 + 2 * 8 covers the count but not entry
  // 2. An e_lfanew of 0xFFFFFFF0 plus 24 bytes of signature and COFF header would wrap to 8 in 32
  // bits.
  std::vector<Corruption> cases = {
      {"e_lfanew past the end", [](Bytes* b) { Put32(b, 0x3C, 0x10000); }, kResourceNoContainer},
      {"e_lfanew near 2^32", [](Bytes* b) { Put32(b, 0x3C, 0xFFFFFFF0u); }, kResourceNoContainer},
      {"no PE signature", [](Bytes* b) { (*b)[kPeHeader + 1] = 'X'; }, kResourceNoContainer},
      {"97 sections", [](Bytes* b) { Put16(b, kSectionCount, 97); }, kResourceNoContainer},
      {"65535 sections", [](Bytes* b) { Put16(b, kSectionCount, 0xFFFF); }, kResourceNoContainer},
      {"no sections", [](Bytes* b) { Put16(b, kSectionCount, 0); }, kResourceNoContainer},
      {"unknown optional header", [](Bytes* b) { Put16(b, kOptional, 0x107); }, kResourceNoContainer},
      {"optional header too short for the count", [](Bytes* b) { Put16(b, kOptionalSize, 100); },
       kResourceNoContainer},
      {"optional header ends before entry 2", [](Bytes* b) { Put16(b, kOptionalSize, 128); },
       kResourceNoResources},
      {"two data directories", [](Bytes* b) { Put32(b, kDirectoryCount, 2); }, kResourceNoResources},
      {"no resource directory", [](Bytes* b) { Put32(b, kResourceDirectory, 0); }, kResourceNoResources},
      {"resource RVA in no section", [](Bytes* b) { Put32(b, kResourceDirectory, 0x9000); },
       kResourceNoContainer},
      {"resource RVA below the section", [](Bytes* b) { Put32(b, kResourceDirectory, 0xFFF); },
       kResourceNoContainer},
      {"section raw data past the end", [](Bytes* b) { Put32(b, kSectionRawOffset, 0x7FFFFFF0); },
       kResourceNoContainer},
      // A raw size beyond the file is harmless while every range read lies inside it.
      {"section raw size 2^32-1", [](Bytes* b) { Put32(b, kSectionRawSize, 0xFFFFFFFFu); }, kResourceFound},
      {"section VA near 2^32", [](Bytes* b) { Put32(b, kSectionVirtualAddress, 0xFFFFFFF0u); },
       kResourceNoContainer},
      {"root claims 65535+65535 entries, none of them 16",
       [r](Bytes* b) {
         // One 32-bit write sets both 16-bit counts to 65535, so the claimed entries take 131070 *
         // 8 bytes, about 1 MB.
         Put32(b, r + kRoot + 12, 0xFFFFFFFFu);
         // Turns the second entry's ID from 16 into 17, so that the search cannot stop early at a
         // match and has to go on through the claimed entries.
         Put32(b, r + kRoot + 24, 17);
       },
       kResourceNoContainer},
      {"root without entries", [r](Bytes* b) { Put32(b, r + kRoot + 12, 0); }, kResourceNotFound},
      {"type entry is not a directory", [r](Bytes* b) { Put32(b, r + kRoot + 28, kVersionNames); },
       kResourceNoContainer},
      {"type directory past the end", [r](Bytes* b) { Put32(b, r + kRoot + 28, kSub | 0x7FFFFFF0u); },
       kResourceNoContainer},
      {"name entry loops to itself", [r](Bytes* b) { Put32(b, r + kVersionNames + 20, kSub | kVersionNames); },
       kResourceNoContainer},
      {"language entry is a directory",
       [r](Bytes* b) { Put32(b, r + kVersionLanguages + 20, kSub | kVersionLanguages); }, kResourceNoContainer},
      {"data entry past the end", [r](Bytes* b) { Put32(b, r + kVersionLanguages + 20, 0x7FFFFFF0u); },
       kResourceNoContainer},
      {"data RVA outside the section", [r](Bytes* b) { Put32(b, r + kVersionData, 0x20000); },
       kResourceNoContainer},
      {"data size past the section", [r](Bytes* b) { Put32(b, r + kVersionData + 4, 0x10000); },
       kResourceNoContainer},
      {"data size 2^32-1", [r](Bytes* b) { Put32(b, r + kVersionData + 4, 0xFFFFFFFFu); },
       kResourceNoContainer},
      {"data smaller than the root block", [r](Bytes* b) { Put32(b, r + kVersionData + 4, 100); },
       kResourceNoContainer},
      {"root wLength below a header", [r](Bytes* b) { Put16(b, r + kVersionBytes, 5); }, kResourceNoContainer},
      {"no version type", [r](Bytes* b) { Put32(b, r + kRoot + 24, 17); }, kResourceNotFound},
  };
  ExpectCorruptions(BuildPe(block), cases);
}

TEST(Corrupted, PeRootPointingAtItselfIsBoundedByTheTreeDepth) {
  // Every directory entry leads back to the root: the walk ends after three
  // levels, at a language entry that is a directory, which is refused.
  Bytes pe = BuildPe(RealBlock());
  Put32(&pe, kRsrc + kRoot + 16, 1);  // type 1 as well, so that ID 1 matches at level 2
  // Root entry i is at 16 + 8 i, its ID first and its offset 4 bytes later; these writes send both
  // entries back to the root. Type 16 matches the second, name 1 the first, and the third level
  // then meets an offset with the high bit set.
  Put32(&pe, kRsrc + kRoot + 20, kSub | kRoot);
  Put32(&pe, kRsrc + kRoot + 24, 16);
  Put32(&pe, kRsrc + kRoot + 28, kSub | kRoot);
  PosixResourceLocation found;
  EXPECT_EQ(FindVersionIn(pe, &found), kResourceNoContainer);
}

TEST(Corrupted, PeIconGroupName) {
  Bytes pe = BuildPe(RealBlock());
  Bytes group;
  const PosixResourceKey appicon{kResourceTypeGroupIcon, "APPICON", 0, 0};
  ASSERT_EQ(Lookup(pe, appicon, &group), kResourceFound);
  // Names match without regard to ASCII case, but only at full length: a prefix and an extension
  // of the seven stored characters both miss.
  EXPECT_EQ(Lookup(pe, PosixResourceKey{kResourceTypeGroupIcon, "appicon", 0, 0}, &group), kResourceFound);
  EXPECT_EQ(Lookup(pe, PosixResourceKey{kResourceTypeGroupIcon, "APPICO", 0, 0}, &group), kResourceNotFound);
  EXPECT_EQ(Lookup(pe, PosixResourceKey{kResourceTypeGroupIcon, "APPICONS", 0, 0}, &group), kResourceNotFound);
  // A name that cannot be read counts as no match and gives kResourceNotFound, where a broken
  // offset on the way to the version gives kResourceNoContainer. The third case clears the high
  // bit, which leaves a plain ID 1.
  const std::vector<std::pair<const char*, std::function<void(Bytes*)>>> cases = {
      {"name offset past the end", [](Bytes* b) { Put32(b, kRsrc + kGroupNames + 16, kSub | 0x7FFFFFF0u); }},
      {"name length past the end", [](Bytes* b) { Put16(b, kRsrc + kNameString, 0xFFFF); }},
      {"name entry given as an ID", [](Bytes* b) { Put32(b, kRsrc + kGroupNames + 16, 1); }},
  };
  for (const auto& c : cases) {
    Bytes file = pe;
    c.second(&file);
    EXPECT_EQ(Lookup(file, appicon, &group), kResourceNotFound) << c.first;
  }
}

// The offsets of the .res file's entries, and of the version entry.
std::vector<size_t> ResEntries(const Bytes& res) {
  std::vector<size_t> out;
  for (size_t at = 0; at + 8 <= res.size();) {
    out.push_back(at);
    // An entry opens with its data size and then its header size; the next starts after both,
    // rounded up to 4. A 32-byte header with 5 bytes of data at offset 32 leads to 69, then 72.
    // The file has to be well formed, as two zero sizes would leave the cursor in place.
    at = (at + Get32(&res[at + 4]) + Get32(&res[at]) + 3) & ~size_t{3};
  }
  return out;
}

TEST(Corrupted, ResFile) {
  const Bytes res = DotfoldRes();
  std::vector<size_t> entries = ResEntries(res);
  ASSERT_GE(entries.size(), 4u);
  const size_t v = entries.back();  // the version entry
  // A numeric type is stored as 0xFFFF and then the ID, so the ID is at 8 + 2. This confirms that
  // the last entry is the version, on which the offsets from v below depend.
  ASSERT_EQ(Get16(&res[v + 10]), kResourceTypeVersion);
  const size_t first = entries[1];  // the icon image
  // Damage in an entry ahead of the version counts too, because its sizes lead the walk to the
  // next one: a data size of 2^32 - 1 has to be refused, not wrap to an earlier offset. The
  // renamed type leaves a well-formed file, and so gives kResourceNotFound.
  std::vector<Corruption> cases = {
      {"no empty first entry", [](Bytes* b) { (*b)[4] = 0x21; }, kResourceNoContainer},
      {"header size below 32", [first](Bytes* b) { Put32(b, first + 4, 28); }, kResourceNoContainer},
      {"header size not a multiple of 4", [first](Bytes* b) { Put32(b, first + 4, 34); }, kResourceNoContainer},
      {"header size 2^32-1", [first](Bytes* b) { Put32(b, first + 4, 0xFFFFFFFFu); }, kResourceNoContainer},
      {"data size 2^32-1", [first](Bytes* b) { Put32(b, first, 0xFFFFFFFFu); }, kResourceNoContainer},
      {"data size past the end", [first](Bytes* b) { Put32(b, first, 0x100000); }, kResourceNoContainer},
      {"type string without NUL",
       [first](Bytes* b) {
         for (size_t i = first + 8; i < first + 32; i += 2) Put16(b, i, 'A');
       },
       kResourceNoContainer},
      {"name leaves no room for the fixed fields",
       [v](Bytes* b) {
         // Nine units and the NUL fill v + 12 to v + 32, where the data starts. The name is
         // terminated properly, but the fixed fields after it have no bytes left.
         for (size_t i = v + 12; i < v + 30; i += 2) Put16(b, i, 'N');
         Put16(b, v + 30, 0);
       },
       kResourceNoContainer},
      {"version data past the end", [v](Bytes* b) { Put32(b, v, 0x10000); }, kResourceNoContainer},
      {"version root wLength past its data", [v](Bytes* b) { Put16(b, v + 32, 0xFFFF); }, kResourceNoContainer},
      {"version type renamed", [v](Bytes* b) { Put16(b, v + 10, 17); }, kResourceNotFound},
  };
  ExpectCorruptions(res, cases);
}

TEST(Corrupted, ManyEmptyResEntriesEnd) {
  // Entries with no data still move the cursor by their header: 20000 of them
  // are walked to the end and found to hold nothing.
  Bytes res = DotfoldRes();
  // The first 32 bytes of the .res file are its empty entry, so repeating them gives 20001
  // well-formed entries, 640032 bytes, and the answer is kResourceNotFound, not
  // kResourceNoContainer.
  Bytes empties(res.begin(), res.begin() + 32);
  for (int i = 0; i < 20000; ++i) empties.insert(empties.end(), res.begin(), res.begin() + 32);
  PosixResourceLocation found;
  EXPECT_EQ(FindVersionIn(empties, &found), kResourceNotFound);
}

TEST(Corrupted, ElfFile) {
  using namespace elf_layout;
  uint64_t table;
  const Bytes res = DotfoldRes();
  const Bytes elf = BuildElf(res, kEmbeddedResourceSection, &table);
  const size_t s2 = table + 128;  // the embedded section's header
  // A missing or differently named section gives kResourceNoResources; one of the right name whose
  // range, type or content is bad gives kResourceNoContainer. Offsets near 2^64 test for
  // wrap-around: 2^64 - 9 plus three headers of 64 bytes comes to 183, which would look inside the
  // file. Index 3 is the first past the three sections, and kNames + 12 is the second character of
  // the section's name.
  std::vector<Corruption> cases = {
      {"big-endian", [](Bytes* b) { (*b)[5] = 2; }, kResourceNoContainer},
      {"unknown class", [](Bytes* b) { (*b)[4] = 3; }, kResourceNoContainer},
      {"section table past the end", [](Bytes* b) { Put64(b, kSectionTableOffset, 1u << 30); },
       kResourceNoContainer},
      {"section table near 2^64", [](Bytes* b) { Put64(b, kSectionTableOffset, ~uint64_t{0} - 8); },
       kResourceNoContainer},
      {"entries smaller than a header", [](Bytes* b) { Put16(b, kEntrySize, 40); }, kResourceNoContainer},
      {"name table index past the count", [](Bytes* b) { Put16(b, kNamesIndex, 3); }, kResourceNoContainer},
      {"65535 sections", [](Bytes* b) { Put16(b, kCount, 0xFFFF); }, kResourceNoContainer},
      {"no sections", [](Bytes* b) { Put16(b, kCount, 0); }, kResourceNoResources},
      {"name table past the end", [table](Bytes* b) { Put64(b, table + 64 + 0x18, 1u << 30); },
       kResourceNoContainer},
      {"name offset past the name table", [s2](Bytes* b) { Put32(b, s2, 0x7FFFFFFF); }, kResourceNoResources},
      {"another name", [](Bytes* b) { (*b)[kNames + 12] = 'X'; }, kResourceNoResources},
      {"section data near 2^64", [s2](Bytes* b) { Put64(b, s2 + 0x18, ~uint64_t{0} - 16); },
       kResourceNoContainer},
      {"section size past the end", [s2](Bytes* b) { Put64(b, s2 + 0x20, 1u << 20); }, kResourceNoContainer},
      {"section without file bytes", [s2](Bytes* b) { Put32(b, s2 + 4, 8); }, kResourceNoContainer},
      {"section holds no .res file", [](Bytes* b) { (*b)[kData] = 1; }, kResourceNoContainer},
  };
  ExpectCorruptions(elf, cases);
}

// ---- The fixed block ----------------------------------------------------------------

// PosixFindFixedFileInfo on an exact-size heap copy of `block`: true when a
// fixed block was found, and then it lies wholly inside.
bool FixedInfoIn(const Bytes& block) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[block.size() + 1]);
  std::copy(block.begin(), block.end(), copy.get());
  uint32_t offset = 0, length = 0;
  if (!PosixFindFixedFileInfo(copy.get(), static_cast<uint32_t>(block.size()), &offset, &length)) return false;
  // 52 bytes is the size of VS_FIXEDFILEINFO, thirteen 32-bit fields.
  EXPECT_GE(length, 52u);
  EXPECT_LE(offset + length, block.size());
  return true;
}

TEST(FixedBlock, CutAtEveryLengthFindsNothing) {
  const Bytes block = RealBlock();
  ASSERT_TRUE(FixedInfoIn(block));
  // The first 52 bytes of the root's value end at 0x28 + 52 = 92, yet longer cuts must fail as
  // well: the root's wLength then runs past the buffer.
  for (size_t cut = 0; cut < block.size(); ++cut) {
    EXPECT_FALSE(FixedInfoIn(Bytes(block.begin(), block.begin() + static_cast<ptrdiff_t>(cut)))) << "cut at " << cut;
  }
}

TEST(FixedBlock, EveryByteCorruptedStaysInside) {
  // Each byte in turn set to 0x00 and to 0xFF: a fixed block still found must
  // lie inside the block (FixedInfoIn checks it).
  const Bytes block = RealBlock();
  for (size_t i = 0; i < block.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
      Bytes broken = block;
      broken[i] = value;
      // The result does not matter: a changed byte in a later string may leave the fixed block
      // valid, while one in the root's header may not. Only the range checks inside count here.
      FixedInfoIn(broken);
    }
  }
}

// Offsets in dotfold's block: the root's value, after its header and key.
constexpr uint32_t kRootValue = 0x28;

TEST(FixedBlock, BrokenRoots) {
  const Bytes block = RealBlock();
  ASSERT_EQ(Get32(&block[kRootValue]), 0xFEEF04BDu);
  struct Case {
    const char* what;
    std::function<void(Bytes*)> apply;
  };
  // Each case has to make the search fail, so no expected status is kept. A value length of 51 is
  // one byte short of the fixed block. The X at 36 replaces the key's NUL; with zero padding at 38
  // as the new end, the value would still start at 0x28, which leaves the key comparison to refuse
  // it.
  const Case cases[] = {
      {"root wLength 0", [](Bytes* b) { Put16(b, 0, 0); }},
      {"root wLength past the buffer", [](Bytes* b) { Put16(b, 0, 0xFFFF); }},
      {"root key without NUL",
       [](Bytes* b) {
         // wLength 36 ends the block just before the key's NUL at offset 36, and the loop fills
         // the units from 6 to 34, so no NUL is left inside.
         Put16(b, 0, 36);
         for (uint32_t i = 6; i < 36; i += 2) Put16(b, i, 'K');
       }},
      {"fixed block of 51 bytes", [](Bytes* b) { Put16(b, 2, 51); }},
      {"root value past the block", [](Bytes* b) { Put16(b, 2, 0xFFFF); }},
      {"a text value", [](Bytes* b) { Put16(b, 4, 1); }},
      {"no signature", [](Bytes* b) { (*b)[kRootValue] = 0; }},
      {"another root key", [](Bytes* b) { Put16(b, 6, 'W'); }},
      {"a longer root key", [](Bytes* b) { Put16(b, 36, 'X'); }},
  };
  for (const Case& c : cases) {
    Bytes broken = block;
    c.apply(&broken);
    EXPECT_FALSE(FixedInfoIn(broken)) << c.what;
  }
  // The counterpart to the refused keys: a change of case alone must not hide the fixed block.
  Bytes lower = block;
  Put16(&lower, 6, 'v');  // "vS_VERSION_INFO": keys match ignoring ASCII case
  EXPECT_TRUE(FixedInfoIn(lower));
}

}  // namespace
