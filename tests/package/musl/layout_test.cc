// How the shipped dotfold is laid out for a short run: what every run touches
// of the file and of its writable memory. A run reads the headers (and, where
// the image has relocations, those: the process entry applies them), executes
// code, and writes its variables; each further page it touches is a page
// fault, which costs as much as the rest of a /b run together.
#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const uint64_t kPage = 4096;

struct Executable {
  std::string bytes;
  uint16_t machine = EM_NONE;
  std::vector<Elf64_Phdr> segments;
  std::vector<Elf64_Shdr> sections;
  std::string sectionNames;
  std::vector<Elf64_Sym> symbols;
  std::string symbolNames;
};

template <typename T>
bool ReadAt(const std::string& bytes, uint64_t at, T* out) {
  if (at > bytes.size() || bytes.size() - at < sizeof *out) return false;
  memcpy(out, bytes.data() + at, sizeof *out);
  return true;
}

std::string Slice(const std::string& bytes, const Elf64_Shdr& section) {
  if (section.sh_offset > bytes.size() || bytes.size() - section.sh_offset < section.sh_size) return "";
  return bytes.substr(section.sh_offset, section.sh_size);
}

bool Load(const char* path, Executable* file) {
  std::ifstream in(path, std::ios::binary);
  file->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (!ReadAt(file->bytes, 0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
  file->machine = header.e_machine;
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!ReadAt(file->bytes, header.e_phoff + uint64_t{i} * header.e_phentsize, &segment)) return false;
    file->segments.push_back(segment);
  }
  for (uint32_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!ReadAt(file->bytes, header.e_shoff + uint64_t{i} * header.e_shentsize, &section)) return false;
    file->sections.push_back(section);
  }
  if (header.e_shstrndx >= file->sections.size()) return false;
  file->sectionNames = Slice(file->bytes, file->sections[header.e_shstrndx]);
  for (const Elf64_Shdr& section : file->sections) {
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= file->sections.size()) continue;
    std::string table = Slice(file->bytes, section);
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= table.size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      memcpy(&symbol, table.data() + at, sizeof symbol);
      file->symbols.push_back(symbol);
    }
    file->symbolNames = Slice(file->bytes, file->sections[section.sh_link]);
  }
  return true;
}

const char* NameAt(const std::string& names, uint32_t at) { return at < names.size() ? names.c_str() + at : ""; }

const Elf64_Shdr* Section(const Executable& file, const char* name) {
  for (const Elf64_Shdr& section : file.sections) {
    if (strcmp(NameAt(file.sectionNames, section.sh_name), name) == 0) return &section;
  }
  return nullptr;
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Load(DOTFOLD_NATIVE_FILE, &file)) << DOTFOLD_NATIVE_FILE; }
  Executable file;
};

const Elf64_Phdr* Relro(const Executable& file) {
  for (const Elf64_Phdr& segment : file.segments) {
    if (segment.p_type == PT_GNU_RELRO) return &segment;
  }
  return nullptr;
}

// The dynamic relocations the link left (.rela.dyn).
std::vector<Elf64_Rela> Relocations(const Executable& file) {
  std::vector<Elf64_Rela> relocations;
  const Elf64_Shdr* table = Section(file, ".rela.dyn");
  if (table == nullptr) return relocations;
  std::string entries = Slice(file.bytes, *table);
  for (size_t at = 0; at + sizeof(Elf64_Rela) <= entries.size(); at += sizeof(Elf64_Rela)) {
    Elf64_Rela entry;
    memcpy(&entry, entries.data() + at, sizeof entry);
    relocations.push_back(entry);
  }
  return relocations;
}

// What start-up must do to the image. The x86-64 link resolves every address
// in the code (nothing relative to the load address is left in data), so the
// image needs no relocation and the relocated-data region lies in a read-only
// segment of its own, mapped so by the kernel. Where the linker keeps GOT
// entries (AArch64's does, for addresses taken from other files), each is a
// relative relocation inside the region, which the process entry applies and
// then write-protects: the region then lies at the start of the writable
// segment.
TEST_F(Layout, TheImageNeedsNoRelocationWhereTheLinkerResolvesEveryAddress) {
  struct Case {
    uint16_t machine;
    bool mayRelocate;
    uint32_t relative;  // the one relocation type the entry applies
  };
  const Case cases[] = {{EM_X86_64, false, R_X86_64_RELATIVE}, {EM_AARCH64, true, R_AARCH64_RELATIVE}};
  const Case* expected = nullptr;
  for (const Case& row : cases) {
    if (row.machine == file.machine) expected = &row;
  }
  ASSERT_NE(expected, nullptr) << "no row for ELF machine " << file.machine;
  const Elf64_Phdr* relro = Relro(file);
  ASSERT_NE(relro, nullptr);
  const std::vector<Elf64_Rela> relocations = Relocations(file);
  if (!expected->mayRelocate) {
    EXPECT_TRUE(relocations.empty()) << relocations.size() << " relocations";
  }
  for (const Elf64_Rela& entry : relocations) {
    EXPECT_EQ(ELF64_R_TYPE(entry.r_info), expected->relative) << "a relocation the entry does not apply";
    EXPECT_TRUE(entry.r_offset >= relro->p_vaddr && entry.r_offset + 8 <= relro->p_vaddr + relro->p_memsz)
        << "a relocation at " << std::hex << entry.r_offset << ", outside the region write-protected after";
  }
  for (const char* other : {".rel.dyn", ".relr.dyn", ".rela.plt"}) {
    const Elf64_Shdr* table = Section(file, other);
    EXPECT_TRUE(table == nullptr || table->sh_size == 0) << other << ": relocations the entry does not apply";
  }
  const Elf64_Phdr* holder = nullptr;
  for (const Elf64_Phdr& segment : file.segments) {
    if (segment.p_type == PT_LOAD && segment.p_vaddr <= relro->p_vaddr &&
        relro->p_vaddr + relro->p_memsz <= segment.p_vaddr + segment.p_memsz)
      holder = &segment;
  }
  ASSERT_NE(holder, nullptr) << "no loaded segment holds the whole RELRO region";
  const bool relocated = !relocations.empty();
  EXPECT_EQ((holder->p_flags & PF_W) != 0, relocated)
      << "the RELRO region's segment is mapped with flags " << holder->p_flags;
  if (!relocated) {
    EXPECT_EQ(holder->p_vaddr, relro->p_vaddr) << "the read-only segment holds only the region";
    EXPECT_EQ(holder->p_memsz, relro->p_memsz) << "the read-only segment holds only the region";
  }
}

// Headers, read-only data and the compiled resources in one page, code,
// writable data, the code in a segment of its own; where the image needs no
// relocation, the relocated-data region in a read-only segment between code
// and writable data. Where it has relocations, they are beside the headers,
// which every run reads.
TEST_F(Layout, ReadOnlyDataSitsWithTheHeadersThatEveryRunReads) {
  std::vector<Elf64_Phdr> loads;
  for (const Elf64_Phdr& segment : file.segments) {
    if (segment.p_type == PT_LOAD) loads.push_back(segment);
  }
  const bool relocated = !Relocations(file).empty();
  ASSERT_EQ(loads.size(), relocated ? 3u : 4u);
  EXPECT_EQ(loads[0].p_offset, 0u);
  EXPECT_EQ(loads[0].p_flags, uint32_t{PF_R});
  EXPECT_LE(loads[0].p_memsz, kPage) << "the first segment takes more than the page that every run reads";
  EXPECT_EQ(loads[1].p_flags, uint32_t{PF_R | PF_X});
  if (!relocated) {
    EXPECT_EQ(loads[2].p_flags, uint32_t{PF_R});
  }
  EXPECT_EQ(loads.back().p_flags, uint32_t{PF_R | PF_W});
  std::vector<const char*> first = {".rodata", ".dotfold.res"};
  if (relocated) first.push_back(".rela.dyn");
  for (const char* name : first) {
    const Elf64_Shdr* section = Section(file, name);
    ASSERT_NE(section, nullptr) << name;
    EXPECT_GE(section->sh_addr, loads[0].p_vaddr) << name;
    EXPECT_LE(section->sh_addr + section->sh_size, loads[0].p_vaddr + loads[0].p_memsz) << name;
  }
}

// Past the part that RELRO covers (the relocated pointers), every variable of
// the layer, the tool and the C library lies in one page, and behind them the
// storage that only some runs touch: the terminal's output bytes, then the
// heap's arena, whose first blocks (all that a /b run makes) share that page.
TEST_F(Layout, AShortRunWritesOnePageOfVariables) {
  const Elf64_Phdr* relro = Relro(file);
  ASSERT_NE(relro, nullptr);
  uint64_t firstPage = (relro->p_vaddr + relro->p_memsz + kPage - 1) / kPage * kPage;
  const Elf64_Shdr* late = Section(file, ".bss.dotfold.late");
  ASSERT_NE(late, nullptr) << "no section of storage placed last";
  for (const Elf64_Shdr& section : file.sections) {
    if (!(section.sh_flags & SHF_WRITE) || !(section.sh_flags & SHF_ALLOC) || &section == late) continue;
    if (section.sh_addr < firstPage) continue;  // within RELRO
    EXPECT_LE(section.sh_addr + section.sh_size, late->sh_addr) << NameAt(file.sectionNames, section.sh_name);
  }
  const uint64_t outputBytes = 1024, arenaHead = 512;
  EXPECT_LE(late->sh_addr + outputBytes + arenaHead, firstPage + kPage)
      << (late->sh_addr - firstPage) << " bytes of variables in front of the late storage";
}

// The pages of the RELRO region are read-only while the tool runs: mapped so
// from the start, or write-protected by the process entry after it relocated
// them. They may hold only what relocation wrote: every other writable
// section (the variables of the layer, the tool and the C library, the stack
// protector's guard, the output bytes, the arena) lies outside them.
TEST_F(Layout, TheWriteProtectedPagesHoldNoVariable) {
  const Elf64_Phdr* relro = Relro(file);
  ASSERT_NE(relro, nullptr);
  const uint64_t begin = relro->p_vaddr, end = relro->p_vaddr + relro->p_memsz;
  const uint64_t first = begin / kPage * kPage, last = end / kPage * kPage;
  EXPECT_LT(first, last) << "RELRO holds no whole page: nothing would be protected";
  for (const Elf64_Shdr& section : file.sections) {
    if (!(section.sh_flags & SHF_WRITE) || !(section.sh_flags & SHF_ALLOC)) continue;
    uint64_t from = section.sh_addr, to = section.sh_addr + section.sh_size;
    if (from >= begin && to <= end) continue;  // relocated at start, read-only after
    EXPECT_TRUE(from >= last || to <= first) << NameAt(file.sectionNames, section.sh_name) << " in the pages "
                                             << std::hex << first << "-" << last;
  }
}

// The compiled resources lie in the first segment, read-only, in the page of
// the headers that every run reads, and so cost no page of their own; the
// note that finds them in memory is there too and names the section's place
// and size.
TEST_F(Layout, TheResourcesLieBesideTheHeadersWhereTheirNoteFindsThem) {
  const Elf64_Phdr* first = nullptr;
  const Elf64_Phdr* note = nullptr;
  for (const Elf64_Phdr& segment : file.segments) {
    if (segment.p_type == PT_LOAD && segment.p_offset == 0) first = &segment;
    if (segment.p_type == PT_NOTE) note = &segment;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(note, nullptr);
  const Elf64_Shdr* resources = Section(file, ".dotfold.res");
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(first->p_flags, uint32_t{PF_R});
  EXPECT_GE(resources->sh_addr, first->p_vaddr);
  EXPECT_LE(resources->sh_addr + resources->sh_size, first->p_vaddr + kPage);
  EXPECT_LE(note->p_vaddr + note->p_memsz, kPage) << "the note is beside the headers";
  // The note "Dotfold", type 1: the distance from its descriptor to the
  // section, then the section's size.
  const uint64_t descriptor = note->p_offset + 12 + 8;
  ASSERT_GE(note->p_filesz, 12u + 8u + 16u);
  EXPECT_EQ(file.bytes.substr(note->p_offset + 12, 8), std::string("Dotfold", 8));
  int64_t distance = 0;
  uint64_t size = 0;
  ASSERT_TRUE(ReadAt(file.bytes, descriptor, &distance));
  ASSERT_TRUE(ReadAt(file.bytes, descriptor + 8, &size));
  EXPECT_EQ(note->p_vaddr + 20 + distance, resources->sh_addr);
  EXPECT_EQ(size, resources->sh_size);
}

// The heap takes what does not fit its arena from the kernel: no allocator
// is linked in.
TEST_F(Layout, NoAllocatorIsLinkedIn) {
  ASSERT_FALSE(file.symbols.empty()) << "no symbol table to look in";
  for (const Elf64_Sym& symbol : file.symbols) {
    std::string name = NameAt(file.symbolNames, symbol.st_name);
    EXPECT_TRUE(name != "malloc" && name != "calloc" && name != "free" && name != "realloc") << name;
  }
}

}  // namespace
