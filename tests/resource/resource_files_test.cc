// The resources the build puts into Dotfold.exe and into the native dotfold,
// read back with the resource reader: the version block field by field and
// (with the tests' own tree walk) string by string, and, in Dotfold.exe and
// the compiled script, the icon group with its one image (the native dotfold
// carries the version resource alone).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace {

struct BuiltResourceFile {
  const char* label;
  const char* variable;  // environment variable that may name the file instead
  const char* path;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const BuiltResourceFile& row, std::ostream* out) { *out << row.label; }

// Dotfold.exe comes from the cross build, which the native build runs.
const BuiltResourceFile kWindowsExe = {"WindowsExe", "DOTFOLD_WINDOWS_EXE", DOTFOLD_WINDOWS_EXE};
const BuiltResourceFile kNativeExe = {"NativeExe", "DOTFOLD_NATIVE_EXE", DOTFOLD_NATIVE_EXE};
const BuiltResourceFile kResFile = {"ResFile", "DOTFOLD_RES_FILE", DOTFOLD_RES_FILE};
const BuiltResourceFile kFiles[] = {kWindowsExe, kNativeExe, kResFile};

class BuiltResources : public ::testing::TestWithParam<BuiltResourceFile> {
 protected:
  void SetUp() override {
    path_ = BuiltFile(GetParam().variable, GetParam().path);
    ASSERT_FALSE(path_.empty()) << GetParam().label << " is missing: " << GetParam().path;
    file_ = ReadFileBytes(path_);
    ASSERT_FALSE(file_.empty()) << path_;
  }
  std::string path_;
  Bytes file_;
};

TEST_P(BuiltResources, VersionResourceIsId1InLanguage1033) {
  Bytes data;
  PosixResourceLocation exact, first;
  ASSERT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeVersion, nullptr, 1, 1033}, &data, &exact), kResourceFound);
  EXPECT_EQ(exact.language, 1033);
  PosixMemoryBytes memory{file_.data(), file_.size()};
  ASSERT_EQ(PosixFindVersionResource(PosixMemorySource(&memory), &first), kResourceFound);
  EXPECT_EQ(first.offset, exact.offset) << "the first version resource is not ID 1, language 1033";
  EXPECT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeVersion, nullptr, 2, 0}, &data), kResourceNotFound);
  EXPECT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeVersion, nullptr, 1, 1031}, &data), kResourceNotFound);
}

TEST_P(BuiltResources, FixedFileInfoHoldsEveryField) {
  Bytes tree = VersionBlock(file_);
  ASSERT_FALSE(tree.empty());
  uint32_t at, length;
  ASSERT_TRUE(PosixFindFixedFileInfo(tree.data(), static_cast<uint32_t>(tree.size()), &at, &length));
  EXPECT_EQ(length, 52u);
  const uint32_t expected[13] = {
      0xFEEF04BD, 0x00010000,  // signature, structure version
      DOTFOLD_VERSION_MS, DOTFOLD_VERSION_LS,  // file version
      DOTFOLD_VERSION_MS, DOTFOLD_VERSION_LS,  // product version
      0, 0,                    // flags mask, flags
      4, 1, 0,                 // VOS__WINDOWS32, VFT_APP, subtype
      0, 0,                    // date
  };
  ASSERT_LE(at + 52, tree.size());
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Get32(&tree[at + 4 * i]), expected[i]) << "DWORD " << i;
}

TEST_P(BuiltResources, StringTableHoldsTheNineEntriesInOrder) {
  Bytes tree = VersionBlock(file_);
  TreeBlock root;
  ASSERT_TRUE(RootBlock(tree, &root));
  EXPECT_EQ(root.key, "VS_VERSION_INFO");

  std::vector<TreeBlock> top = ChildBlocks(tree, root);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].key, "StringFileInfo");
  EXPECT_EQ(top[1].key, "VarFileInfo");

  std::vector<TreeBlock> tables = ChildBlocks(tree, top[0]);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].key, "040904E4");

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", "Dotfold developers"},
      {"FileDescription", "Integer to dotted IP address converter"},
      {"FileVersion", DOTFOLD_VERSION},
      {"InternalName", "Dotfold"},
      {"OriginalFilename", "Dotfold.exe"},
      {"LegalCopyright", "Copyright (c) 2026 Dotfold developers"},
      {"ProductName", "IP address converter Dotfold"},
      {"ProductVersion", DOTFOLD_VERSION},
      {"Comments", "Visit http://www.dotfold-net.example/ for the other tools of Dotfold developers."},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const TreeBlock& entry : ChildBlocks(tree, tables[0])) {
    EXPECT_EQ(entry.type, 1) << entry.key << " is not a text value";
    actual.emplace_back(entry.key, TextValue(tree, entry));
  }
  EXPECT_EQ(actual, expected);

  std::vector<TreeBlock> vars = ChildBlocks(tree, top[1]);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].key, "Translation");
  ASSERT_EQ(vars[0].valueBytes, 4u);
  EXPECT_EQ(Get16(&tree[vars[0].valueOffset]), 0x0409);
  EXPECT_EQ(Get16(&tree[vars[0].valueOffset + 2]), 0x04E4);
}

// The icon is Windows' shell's: the files that carry it.
class BuiltIcons : public BuiltResources {};

TEST_P(BuiltIcons, IconGroupAppiconHasOne32x32SixteenColourImage) {
  Bytes group, image;
  PosixResourceLocation where;
  ASSERT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeGroupIcon, "APPICON", 0, 0}, &group, &where), kResourceFound);
  EXPECT_EQ(where.language, 1033);
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(Get16(&group[0]), 0);  // reserved
  EXPECT_EQ(Get16(&group[2]), 1);  // icons
  EXPECT_EQ(Get16(&group[4]), 1);  // one image
  const uint8_t* entry = &group[6];
  EXPECT_EQ(entry[0], 32);           // width
  EXPECT_EQ(entry[1], 32);           // height
  EXPECT_EQ(entry[2], 16);           // colours
  EXPECT_EQ(Get16(entry + 4), 1);    // planes
  EXPECT_EQ(Get16(entry + 6), 4);    // bits per pixel
  EXPECT_EQ(Get16(entry + 12), 1);   // RT_ICON ID
  const uint32_t bytes_in_res = Get32(entry + 8);

  ASSERT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeIcon, nullptr, 1, 1033}, &image), kResourceFound);
  EXPECT_EQ(image.size(), bytes_in_res);
  ASSERT_GE(image.size(), 40u);
  EXPECT_EQ(Get32(&image[0]), 40u);   // BITMAPINFOHEADER
  EXPECT_EQ(Get32(&image[4]), 32u);   // width
  EXPECT_EQ(Get32(&image[8]), 64u);   // height: colour rows and mask rows
  EXPECT_EQ(Get16(&image[12]), 1);    // planes
  EXPECT_EQ(Get16(&image[14]), 4);    // bits per pixel
  // Header, 16-colour palette, 4-bit rows, 1-bit mask rows.
  EXPECT_EQ(image.size(), 40u + 16 * 4 + 32 * 16 + 32 * 4);
  EXPECT_EQ(Lookup(file_, PosixResourceKey{kResourceTypeIcon, nullptr, 2, 0}, &image), kResourceNotFound);
}

std::string LabelOf(const ::testing::TestParamInfo<BuiltResourceFile>& info) { return info.param.label; }
INSTANTIATE_TEST_SUITE_P(Files, BuiltResources, ::testing::ValuesIn(kFiles), LabelOf);
INSTANTIATE_TEST_SUITE_P(Files, BuiltIcons, ::testing::Values(kWindowsExe, kResFile), LabelOf);

// The native dotfold carries the version resource and nothing else: no Linux
// shell shows a Windows icon, and the icon's bytes would take the page that
// every run reads past its one page.
TEST(BuiltExecutables, TheNativeOneCarriesNoIcon) {
  std::string path = BuiltFile(kNativeExe.variable, kNativeExe.path);
  ASSERT_FALSE(path.empty()) << "the native dotfold is missing: " << kNativeExe.path;
  Bytes file = ReadFileBytes(path), found;
  ASSERT_EQ(Lookup(file, PosixResourceKey{kResourceTypeVersion, nullptr, 1, 1033}, &found), kResourceFound);
  EXPECT_EQ(Lookup(file, PosixResourceKey{kResourceTypeGroupIcon, "APPICON", 0, 0}, &found), kResourceNotFound);
  EXPECT_EQ(Lookup(file, PosixResourceKey{kResourceTypeIcon, nullptr, 1, 0}, &found), kResourceNotFound);
}

// Both executables carry, byte for byte, the version block that windres
// compiled from res/dotfold.rc.
TEST(BuiltExecutables, CarryTheVersionBlockOfTheResFile) {
  Bytes expected = VersionBlock(ReadFileBytes(BuiltFile(kResFile.variable, kResFile.path)));
  ASSERT_FALSE(expected.empty());
  for (const BuiltResourceFile& exe : {kWindowsExe, kNativeExe}) {
    std::string path = BuiltFile(exe.variable, exe.path);
    ASSERT_FALSE(path.empty()) << exe.label << " is missing: " << exe.path;
    EXPECT_EQ(VersionBlock(ReadFileBytes(path)), expected) << exe.label;
  }
}

TEST(IconFile, MatchesTheIconInTheResFile) {
  // The .ico in res/ is what the group and image were compiled from.
  Bytes ico = ReadFileBytes(DOTFOLD_SOURCE_ICON);
  ASSERT_EQ(ico.size(), 6u + 16u + 744u);
  EXPECT_EQ(Get16(&ico[4]), 1);
  Bytes image;
  ASSERT_EQ(Lookup(ReadFileBytes(DOTFOLD_RES_FILE), PosixResourceKey{kResourceTypeIcon, nullptr, 1, 0}, &image),
            kResourceFound);
  EXPECT_EQ(Bytes(ico.begin() + Get32(&ico[18]), ico.end()), image);
}

}  // namespace
