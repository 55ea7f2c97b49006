// The native executable as the build links it: dynamically where the build
// was configured so, and with musl where it was, holding nothing of glibc or
// of the C++ run time. That a static one names no program interpreter and no
// library is the hardening check's (hardening.py elf, package_hardening).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The p_type of every program header of a 64-bit ELF file; empty when the file
// is no such ELF file.
std::vector<uint32_t> SegmentTypes(const std::string& file) {
  std::vector<uint32_t> types;
  Elf64_Ehdr header;
  if (file.size() < sizeof header) return types;
  memcpy(&header, file.data(), sizeof header);
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return types;
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    uint64_t at = header.e_phoff + uint64_t{i} * header.e_phentsize;
    Elf64_Phdr segment;
    if (at + sizeof segment > file.size()) return {};
    memcpy(&segment, file.data() + at, sizeof segment);
    types.push_back(segment.p_type);
  }
  return types;
}

bool Holds(const std::string& file, const char* text) { return file.find(text) != std::string::npos; }

TEST(NativeExecutable, IsLinkedAgainstTheChosenCLibrary) {
  const std::string file = Contents(DOTFOLD_NATIVE_FILE);
  std::vector<uint32_t> types = SegmentTypes(file);
  ASSERT_FALSE(types.empty()) << DOTFOLD_NATIVE_FILE << " is no 64-bit ELF file";
  const std::string libc = DOTFOLD_NATIVE_LIBC;
  bool interpreted = false, dynamic = false;
  for (uint32_t type : types) {
    interpreted = interpreted || type == PT_INTERP;
    dynamic = dynamic || type == PT_DYNAMIC;
  }
  if (libc == "dynamic") {
    // The dev and sanitizer builds (DOTFOLD_STATIC=OFF) link the system's shared C library.
    EXPECT_TRUE(interpreted && dynamic) << "a build configured to link dynamically made a static executable";
    return;
  }
  if (libc == "glibc") return;  // a static build with the host's C library
  ASSERT_EQ(libc, "musl");
  // glibc's start-up reads its tunables and carries its symbol versions: with
  // musl beneath, neither name is anywhere in the file.
  EXPECT_FALSE(Holds(file, "GLIBC_TUNABLES"));
  EXPECT_FALSE(Holds(file, "GLIBC_PRIVATE"));
  // Nothing of libstdc++ or of the C++ exception machinery was linked in. The
  // build does not strip, so the symbol table names what is there: the C
  // library's entry at least (the tool's own functions may all be inlined
  // into one by the link-time optimisation).
  ASSERT_TRUE(Holds(file, "__libc_start_main")) << "no symbol table to look in";
  for (const char* name : {"__gxx_personality_v0", "__cxa_begin_catch", "_Znwm", "__cxa_guard_acquire", "_ZSt"})
    EXPECT_FALSE(Holds(file, name)) << name;
  // Unstripped, it names no folder of the checkout: the debugging information
  // of the optimising link is path-mapped like the compiler's.
  EXPECT_FALSE(Holds(file, DOTFOLD_SOURCE_DIR "/")) << "the file names " << DOTFOLD_SOURCE_DIR;
}

}  // namespace
