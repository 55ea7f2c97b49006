// The POSIX layer's GetFileVersionInfoSizeA, GetFileVersionInfoA and
// VerQueryValueA on real files, and the tool's FileVersionText above them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "info/version.h"
#include "platform/win32.h"

namespace {

// The whole Windows sequence on `path`: the block, or an empty vector.
std::vector<uint8_t> VersionData(const std::string& path) {
  DWORD handle = 77;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> data(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), handle, size, data.data())) return {};
  return data;
}

std::string Query(std::vector<uint8_t>* data, const char* sub_block, UINT* length = nullptr) {
  void* value = nullptr;
  UINT n = 0;
  if (!VerQueryValueA(data->data(), sub_block, &value, &n)) return "<none>";
  if (length != nullptr) *length = n;
  return std::string(static_cast<const char*>(value));
}

std::string FixedVersion(std::vector<uint8_t>* data) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data->data(), "\\", &value, &length)) return "<none>";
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

std::string TempPath(const char* name) { return std::string(DOTFOLD_TEST_TMPDIR) + "/" + name; }

// Every file that carries a version, with the version the sequence reads.
struct VersionedFile {
  const char* label;
  const char* path;
  const char* version;
};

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
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E4\\FileVersion"), GetParam().version);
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

TEST(VersionCalls, WindowsExeThroughTheCalls) {
  std::string exe = BuiltFile("DOTFOLD_WINDOWS_EXE", DOTFOLD_WINDOWS_EXE);
  ASSERT_FALSE(exe.empty()) << "Dotfold.exe is missing: " << DOTFOLD_WINDOWS_EXE;
  std::vector<uint8_t> data = VersionData(exe);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(FixedVersion(&data), DOTFOLD_VERSION);
  EXPECT_EQ(VersionTextOf(exe), DOTFOLD_VERSION);
}

TEST(VersionCalls, StringsComeBackInCodePage1252WithTheirLength) {
  std::vector<uint8_t> data = VersionData(DOTFOLD_OTHER_RES_FILE);
  ASSERT_FALSE(data.empty());
  UINT length = 0;
  // U+00E9 is 0xE9 and U+20AC is 0x80 in code page 1252; U+4E2D has no place there.
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E4\\Comments", &length), "Caf\xE9 \x80 ?");
  EXPECT_EQ(length, 9u);  // eight characters and the NUL
}

TEST(VersionCalls, QueriesOfDotfoldsBlock) {
  std::vector<uint8_t> data = VersionData(DOTFOLD_RES_FILE);
  ASSERT_FALSE(data.empty());
  UINT length = 0;
  void* first = nullptr;
  void* second = nullptr;
  UINT n;
  // Two strings asked one after the other both stay intact: their copies do
  // not overlap, and the second query does not disturb the first.
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904E4\\CompanyName", &first, &n));
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904E4\\FileDescription", &second, &n));
  EXPECT_STREQ(static_cast<const char*>(first), "Dotfold developers");
  EXPECT_STREQ(static_cast<const char*>(second), "Integer to dotted IP address converter");
  EXPECT_EQ(n, 39u);
  for (const char* key : {"\\StringFileInfo\\040904E4\\CompanyName", "\\StringFileInfo\\040904E4\\FileDescription",
                          "\\StringFileInfo\\040904E4\\Comments"}) {
    void* p = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), key, &p, &n)) << key;
    const uint8_t* at = static_cast<const uint8_t*>(p);
    EXPECT_GE(at, data.data()) << key;
    EXPECT_LE(at + n, data.data() + data.size()) << key << ": copy runs past the reported size";
  }
  // Keys match ignoring ASCII case; doubled separators are skipped.
  EXPECT_EQ(Query(&data, "\\stringfileinfo\\040904e4\\PRODUCTNAME", &length), "IP address converter Dotfold");
  EXPECT_EQ(length, 29u);
  EXPECT_EQ(Query(&data, "\\\\StringFileInfo\\040904E4\\\\InternalName"), "Dotfold");

  void* value = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(Get32(static_cast<const uint8_t*>(value)), 0x04E40409u);

  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E4\\NoSuchKey"), "<none>");
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\04090000\\FileVersion"), "<none>");
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E4\\FileVersion\\Deeper"), "<none>");
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E"), "<none>") << "a prefix of a key is no key";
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
    ResourceLocation where;
    Bytes block;
    ASSERT_EQ(Lookup(res, ResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &block, &where), kResourceFound);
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
  ResourceLocation where;
  Bytes block;
  ASSERT_EQ(Lookup(res, ResourceKey{kResourceTypeVersion, nullptr, 0, 0}, &block, &where), kResourceFound);
  uint32_t root_value = 0x28;  // after the header and the key "VS_VERSION_INFO"
  ASSERT_EQ(Get32(&block[root_value]), 0xFEEF04BDu);
  res[where.offset + root_value] ^= 1;
  const std::string broken = TempPath("no_signature.res");
  WriteFileBytes(broken, res);
  std::vector<uint8_t> data = VersionData(broken);
  ASSERT_FALSE(data.empty()) << "the block itself is still there";
  EXPECT_EQ(FixedVersion(&data), "<none>");
  EXPECT_EQ(Query(&data, "\\StringFileInfo\\040904E4\\FileVersion"), DOTFOLD_VERSION);
  EXPECT_EQ(VersionTextOf(broken), "");
}

}  // namespace
