// The POSIX layer's GetFileVersionInfoSizeA, GetFileVersionInfoA and
// VerQueryValueA on real files, and the tool's FileVersionText above them:
// what they read, the system calls a read makes, and what each failing call
// leaves.
#include <errno.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "info/version.h"
#include "platform/posix/sys.h"
#include "platform/win32.h"

namespace {

// The whole Windows sequence on `path`: the block, or an empty vector.
std::vector<uint8_t> VersionData(const std::string& path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  std::vector<uint8_t> data(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), handle, size, data.data())) return {};
  return data;
}

std::string FixedVersion(std::vector<uint8_t>* data, const char* root = "\\") {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data->data(), root, &value, &length)) return "<none>";
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, value, sizeof info);
  return std::to_string(info.dwFileVersionMS >> 16) + "." + std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(info.dwFileVersionLS >> 16) + "." + std::to_string(info.dwFileVersionLS & 0xFFFF);
}

std::string VersionTextOf(const std::string& path) {
  Text text = FileVersionText(View(path.c_str()));
  std::string out(text.bytes == nullptr ? "" : text.bytes, text.length);
  TextFree(&text);
  return out;
}

// Every call of the layer's table made since the last PosixResetCalls.
uint32_t AllCallsMade() {
  uint32_t total = 0;
  for (int call = 0; call < kCallCount; ++call) total += PosixCallsMade(static_cast<PosixCall>(call));
  return total;
}

std::string TempPath(const char* name) { return std::string(DOTFOLD_TEST_TMPDIR) + "/" + name; }

// Every file that carries a version, with the version the sequence reads.
struct VersionedFile {
  const char* label;
  const char* path;
  const char* version;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const VersionedFile& row, std::ostream* out) { *out << row.label; }

const VersionedFile kVersionedFiles[] = {
    {"NativeDotfold", DOTFOLD_NATIVE_EXE, DOTFOLD_VERSION},
    {"DotfoldRes", DOTFOLD_RES_FILE, DOTFOLD_VERSION},
    {"CarrierWithOtherResource", DOTFOLD_CARRIER_EXE, "7.8.9.10"},
    {"OtherRes", DOTFOLD_OTHER_RES_FILE, "7.8.9.10"},
};

class VersionedFiles : public ::testing::TestWithParam<VersionedFile> {};

TEST_P(VersionedFiles, CallsReadTheFileVersion) {
  std::vector<uint8_t> data = VersionData(GetParam().path);
  ASSERT_FALSE(data.empty()) << "error " << GetLastError();
  EXPECT_EQ(FixedVersion(&data), GetParam().version);
}

TEST_P(VersionedFiles, FileVersionTextReadsTheNamedFile) {
  EXPECT_EQ(VersionTextOf(GetParam().path), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Files, VersionedFiles, ::testing::ValuesIn(kVersionedFiles),
                         [](const ::testing::TestParamInfo<VersionedFile>& info) {
                           return std::string(info.param.label);
                         });

TEST(VersionCalls, RunningExecutableCarriesDotfoldsResource) {
  // This test binary embeds res/dotfold.rc as dotfold does; the empty path is
  // the tool's own start-up path: GetModuleFileNameA, then the three calls.
  EXPECT_EQ(VersionTextOf(""), DOTFOLD_VERSION);
}

TEST(VersionCalls, TheRunningExecutableIsReadFromItsImageAndACopyOfItFromTheFile) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  PosixResetCalls();
  std::vector<uint8_t> image = VersionData(self);
  EXPECT_EQ(AllCallsMade(), 0u) << "no file opened, examined or read";
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(FixedVersion(&image), DOTFOLD_VERSION);
  // The same bytes under another name are a file like any other: read from
  // the file, they give the very block the image gave.
  const std::string copy = TempPath("running_copy");
  WriteFileBytes(copy, ReadFileBytes(self));
  PosixResetCalls();
  std::vector<uint8_t> file = VersionData(copy);
  EXPECT_EQ(PosixCallsMade(kCallOpen), 1u);
  EXPECT_EQ(file, image);
  unlink(copy.c_str());
}

TEST(VersionCalls, WindowsExeThroughTheCalls) {
  std::string exe = BuiltFile("DOTFOLD_WINDOWS_EXE", DOTFOLD_WINDOWS_EXE);
  ASSERT_FALSE(exe.empty()) << "Dotfold.exe is missing: " << DOTFOLD_WINDOWS_EXE;
  std::vector<uint8_t> data = VersionData(exe);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(FixedVersion(&data), DOTFOLD_VERSION);
  EXPECT_EQ(VersionTextOf(exe), DOTFOLD_VERSION);
}

TEST(VersionCalls, OnlyTheRootBlockIsAnswered) {
  std::vector<uint8_t> data = VersionData(DOTFOLD_RES_FILE);
  ASSERT_FALSE(data.empty());
  // The root may be named by any run of backslashes, or by nothing.
  for (const char* root : {"\\", "\\\\", ""}) EXPECT_EQ(FixedVersion(&data, root), DOTFOLD_VERSION) << root;
  // The block holds these, but the tool asks for none of them.
  for (const char* other : {"\\StringFileInfo\\040904E4\\FileVersion", "\\VarFileInfo\\Translation",
                            "\\StringFileInfo", "\\x"}) {
    void* value = data.data();
    UINT length = 5;
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueA(data.data(), other, &value, &length)) << other;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND)) << other;
    EXPECT_EQ(value, data.data()) << other << ": left alone";
    EXPECT_EQ(length, 5u) << other << ": left alone";
  }
}

TEST(VersionCalls, ShortBufferIsRefusedAndLeftAlone) {
  DWORD handle;
  DWORD size = GetFileVersionInfoSizeA(DOTFOLD_RES_FILE, &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> data(size, 0xAB);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoA(DOTFOLD_RES_FILE, handle, size - 1, data.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(data, std::vector<uint8_t>(size, 0xAB));
  EXPECT_FALSE(GetFileVersionInfoA(DOTFOLD_RES_FILE, handle, size, nullptr));
  // A refused buffer does not use the handle up.
  PosixResetCalls();
  EXPECT_TRUE(GetFileVersionInfoA(DOTFOLD_RES_FILE, handle, size, data.data()));
  EXPECT_EQ(PosixCallsMade(kCallOpen), 0u);
  EXPECT_EQ(Get16(data.data()), size) << "the block's own wLength";
}

// Files without a version, and the error each leaves.
struct Unversioned {
  const char* label;
  std::string path;
  DWORD error;
};

TEST(VersionCalls, FilesWithoutVersionGiveZeroAndAnError) {
  const std::string text = TempPath("plain.txt");
  WriteFileBytes(text, Bytes{'n', 'o', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '\n'});
  uint64_t table;
  const std::string bare_elf = TempPath("bare.elf");
  WriteFileBytes(bare_elf, BuildElf(Bytes(16, 0), ".data", &table));
  const std::string icon_only = TempPath("icon_only.res");
  {
    // dotfold.res cut just before its version entry: icons only.
    Bytes res = ReadFileBytes(DOTFOLD_RES_FILE);
    PosixResourceLocation where;
    Bytes block;
    ASSERT_EQ(Lookup(res, PosixResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &block, &where), kResourceFound);
    // The version entry's header sits right before its data: walk the entries to it.
    size_t at = 0, start = 0;
    while (at < res.size()) {
      uint32_t data_size = Get32(&res[at]), header_size = Get32(&res[at + 4]);
      if (at + header_size == where.offset) start = at;
      at = (at + header_size + data_size + 3) & ~size_t{3};
    }
    ASSERT_GT(start, 0u);
    WriteFileBytes(icon_only, Bytes(res.begin(), res.begin() + static_cast<ptrdiff_t>(start)));
  }
  const Unversioned cases[] = {
      {"missing file", TempPath("no-such-file"), ERROR_FILE_NOT_FOUND},
      {"empty path", "", ERROR_FILE_NOT_FOUND},
      {"a directory", DOTFOLD_TEST_TMPDIR, ERROR_FILE_NOT_FOUND},
      {"a text file", text, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"an ELF file without the section", bare_elf, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"a .res file without a version", icon_only, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Unversioned& c : cases) {
    SetLastError(0);
    DWORD handle = 5;
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), &handle), 0u) << c.label;
    EXPECT_EQ(handle, 0u) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
    std::vector<uint8_t> buffer(4096);
    EXPECT_FALSE(GetFileVersionInfoA(c.path.c_str(), 0, 4096, buffer.data())) << c.label;
    // (The empty path means the running executable to FileVersionText.)
    if (!c.path.empty()) {
      EXPECT_EQ(VersionTextOf(c.path), "") << c.label;
    }
  }
}

TEST(VersionCalls, RootWithoutSignatureGivesNoVersion) {
  Bytes res = ReadFileBytes(DOTFOLD_RES_FILE);
  PosixResourceLocation where;
  Bytes block;
  ASSERT_EQ(Lookup(res, PosixResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &block, &where), kResourceFound);
  uint32_t root_value = 0x28;  // after the header and the key "VS_VERSION_INFO"
  ASSERT_EQ(Get32(&block[root_value]), 0xFEEF04BDu);
  res[where.offset + root_value] ^= 1;
  const std::string broken = TempPath("no_signature.res");
  WriteFileBytes(broken, res);
  std::vector<uint8_t> data = VersionData(broken);
  ASSERT_FALSE(data.empty()) << "the block itself is still there";
  EXPECT_EQ(FixedVersion(&data), "<none>");
  EXPECT_EQ(VersionTextOf(broken), "");
}

// ---- System calls -------------------------------------------------------------------

// An ELF file whose .dotfold.res lies 64 KB past its header, as in a stripped
// dotfold: the resource, the section names and the table end the file. Each
// test names its own copy (ctest runs them side by side).
std::string FarSectionElf(const char* name) {
  const std::string path = TempPath(name);
  uint64_t table;
  WriteFileBytes(path, BuildElf(ReadFileBytes(DOTFOLD_RES_FILE), kEmbeddedResourceSection, &table, 65536));
  return path;
}

// A file and the preads that GetFileVersionInfoSizeA makes on it.
struct ReadCount {
  const char* label;
  std::string path;
  uint32_t preads;
};

TEST(VersionCalls, SizeReadsTheFileInAFewPreadsAndGetFileVersionInfoReadsNothing) {
  uint64_t table;
  const std::string near = TempPath("counted_near.elf");
  WriteFileBytes(near, BuildElf(ReadFileBytes(DOTFOLD_RES_FILE), kEmbeddedResourceSection, &table));
  const std::string pe = TempPath("counted.pe");
  WriteFileBytes(pe, BuildPe(VersionBlock(ReadFileBytes(DOTFOLD_RES_FILE))));
  const ReadCount cases[] = {
      {"a .res file of 2 KB, read whole", DOTFOLD_RES_FILE, 1},
      {"a small ELF file, read whole", near, 1},
      {"a small PE image, read whole", pe, 1},
      {"the ELF header, then the file's last 4 KB", FarSectionElf("counted_far.elf"), 2},
  };
  for (const ReadCount& c : cases) {
    PosixResetCalls();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(c.path.c_str(), &handle);
    ASSERT_GT(size, 0u) << c.label;
    EXPECT_NE(handle, 0u) << c.label;
    EXPECT_EQ(PosixCallsMade(kCallOpen), 1u) << c.label;
    EXPECT_EQ(PosixCallsMade(kCallFstat), 1u) << c.label;
    EXPECT_EQ(PosixCallsMade(kCallPread), c.preads) << c.label;
    EXPECT_EQ(PosixCallsMade(kCallClose), 1u) << c.label;
    EXPECT_EQ(AllCallsMade(), 3u + c.preads) << c.label << ": no other call (no fcntl, no stat)";

    // The handle brings the block just read: no system call at all.
    PosixResetCalls();
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(c.path.c_str(), handle, size, data.data())) << c.label;
    EXPECT_EQ(AllCallsMade(), 0u) << c.label;
    EXPECT_EQ(FixedVersion(&data), DOTFOLD_VERSION) << c.label;
  }
}

TEST(VersionCalls, AHandleServesOneCopyOfItsOwnFile) {
  const std::string far = FarSectionElf("handle_far.elf");
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(far.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> data(size);
  // Another path with the handle is read for itself.
  PosixResetCalls();
  ASSERT_TRUE(GetFileVersionInfoA(DOTFOLD_RES_FILE, handle, size, data.data()));
  EXPECT_EQ(PosixCallsMade(kCallOpen), 1u);
  // Handle 0, as Windows gives, reads the file again.
  PosixResetCalls();
  ASSERT_TRUE(GetFileVersionInfoA(far.c_str(), 0, size, data.data()));
  EXPECT_EQ(PosixCallsMade(kCallOpen), 1u);
  // The handle's one copy, then the file again.
  PosixResetCalls();
  ASSERT_TRUE(GetFileVersionInfoA(far.c_str(), handle, size, data.data()));
  EXPECT_EQ(AllCallsMade(), 0u);
  ASSERT_TRUE(GetFileVersionInfoA(far.c_str(), handle, size, data.data()));
  EXPECT_EQ(PosixCallsMade(kCallOpen), 1u);
  EXPECT_EQ(FixedVersion(&data), DOTFOLD_VERSION);
  // A later size call's handle replaces the earlier one.
  DWORD later = 0;
  ASSERT_GT(GetFileVersionInfoSizeA(far.c_str(), &later), 0u);
  EXPECT_NE(later, handle);
  PosixResetCalls();
  ASSERT_TRUE(GetFileVersionInfoA(far.c_str(), handle, size, data.data()));
  EXPECT_EQ(PosixCallsMade(kCallOpen), 1u);
}

// One system call armed to fail during GetFileVersionInfoSizeA on the far ELF
// file (open, fstat, pread of the header, pread of the end, close), and what
// the call leaves: a size, or 0 and the error.
struct VersionFault {
  const char* what;
  PosixCall call;
  uint32_t nth;
  bool persist;
  int error;
  DWORD expected;  // ERROR_SUCCESS: the size is read all the same
};

const VersionFault kVersionFaults[] = {
    {"a file that is not there", kCallOpen, 1, true, ENOENT, ERROR_FILE_NOT_FOUND},
    {"a file we may not read", kCallOpen, 1, true, EACCES, ERROR_ACCESS_DENIED},
    {"an open file that cannot be examined", kCallFstat, 1, true, EIO, ERROR_GEN_FAILURE},
    {"a header that cannot be read", kCallPread, 1, true, EIO, ERROR_GEN_FAILURE},
    {"an end of the file that cannot be read", kCallPread, 2, true, EIO, ERROR_GEN_FAILURE},
    {"an interrupted read is made again", kCallPread, 2, false, EINTR, ERROR_SUCCESS},
    {"a failed close loses nothing that was read", kCallClose, 1, true, EIO, ERROR_SUCCESS},
};

TEST(VersionCalls, EveryFailingCallLeavesItsError) {
  const std::string far = FarSectionElf("faults_far.elf");
  for (const VersionFault& c : kVersionFaults) {
    PosixResetCalls();
    PosixFailCall(c.call, c.nth, c.persist, c.error);
    SetLastError(0);
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeA(far.c_str(), &handle);
    EXPECT_GE(PosixCallsMade(c.call), c.nth) << c.what << ": the fault was never reached";
    PosixResetCalls();
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_GT(size, 0u) << c.what;
      std::vector<uint8_t> data(size);
      ASSERT_TRUE(GetFileVersionInfoA(far.c_str(), handle, size, data.data())) << c.what;
      EXPECT_EQ(FixedVersion(&data), DOTFOLD_VERSION) << c.what;
    } else {
      EXPECT_EQ(size, 0u) << c.what;
      EXPECT_EQ(handle, 0u) << c.what;
      EXPECT_EQ(GetLastError(), c.expected) << c.what;
    }
  }
}

TEST(VersionCalls, AFreshReadThatFailsCopiesNothing) {
  const std::string far = FarSectionElf("fresh_far.elf");
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(far.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> data(size, 0xAB);
  PosixResetCalls();
  PosixFailCall(kCallPread, 2, true, EIO);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoA(far.c_str(), 0, size, data.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  PosixResetCalls();
  EXPECT_EQ(data, std::vector<uint8_t>(size, 0xAB));
}

// The tool loads version.dll and takes its calls by name: the layer's module
// gives its own three calls, counts its loads like a Windows module, and
// refuses every other library and name as Windows does.
TEST(VersionLibrary, GivesTheLayersCallsAndRefusesEverythingElse) {
  for (const char* name : {"version.dll", "VERSION.DLL", "Version"}) {
    HMODULE library = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(library, nullptr) << name;
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoSizeA")),
              reinterpret_cast<void*>(&GetFileVersionInfoSizeA));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoA")),
              reinterpret_cast<void*>(&GetFileVersionInfoA));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "VerQueryValueA")),
              reinterpret_cast<void*>(&VerQueryValueA));
    // Names are exact; an ordinal names nothing the layer knows.
    for (const char* call : {"VerQueryValueW", "verqueryvaluea", "GetFileVersionInfoExA", ""}) {
      SetLastError(0);
      EXPECT_EQ(GetProcAddress(library, call), nullptr) << call;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << call;
    }
    EXPECT_EQ(GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1))), nullptr);
    EXPECT_TRUE(FreeLibrary(library)) << name;
  }

  // Two loads need two frees; after the last the handle names nothing.
  HMODULE first = LoadLibraryExA("version.dll", nullptr, 0);
  HMODULE second = LoadLibraryExA("version.dll", nullptr, 0);
  ASSERT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(GetProcAddress(first, "VerQueryValueA"), nullptr) << "one load is left";
  EXPECT_TRUE(FreeLibrary(first));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(first, "VerQueryValueA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(first));

  struct Refused {
    const char* name;
    HANDLE file;
    DWORD error;
  } refused[] = {
      {"kernel32.dll", nullptr, ERROR_MOD_NOT_FOUND},
      {"version.dll.dll", nullptr, ERROR_MOD_NOT_FOUND},
      {"versio", nullptr, ERROR_MOD_NOT_FOUND},
      {"", nullptr, ERROR_MOD_NOT_FOUND},
      {"/usr/lib/version.dll", nullptr, ERROR_MOD_NOT_FOUND},
      {"version.dll", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(3)), ERROR_INVALID_PARAMETER},
      {nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Refused& r : refused) {
    const char* shown = r.name == nullptr ? "(null)" : r.name;
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExA(r.name, r.file, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr) << shown;
    EXPECT_EQ(GetLastError(), r.error) << shown;
  }
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(nullptr, "VerQueryValueA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
