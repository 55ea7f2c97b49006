// The banner, usage and summary lines, and the file version they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/run.h"
#include "info/info.h"
#include "info/version.h"
#include "test_values.h"

namespace {

using fake::W;

// The lines drawn, exactly: the screen is filled with a byte no line holds
// first, so that a blank at the end of a line shows.
std::vector<std::string> Shown(InfoMode mode) {
  fake::Reset();
  fake::FillScreen('\x01', 0x07);
  driver::SetUpChannels();
  ShowInfo(mode);
  std::vector<std::string> lines;
  for (std::string row : fake::ScreenRows()) {
    row.erase(row.find_last_not_of('\x01') + 1);
    if (!row.empty()) lines.push_back(row);
  }
  return lines;
}

TEST(ShowInfo, SummaryIsTheBannerTheVersionAndTheHint) {
  EXPECT_EQ(Shown(Summary), driver::SummaryLines());
  EXPECT_EQ(fake::Count("WriteConsoleOutputA"), 3);
  EXPECT_EQ(W().screen.cursor.Y, 3) << "each line ends with a new line";
}

TEST(ShowInfo, UsageIsTheBannerAndSevenLinesWithoutTheVersion) {
  EXPECT_EQ(Shown(Usage), driver::UsageLines());
  // The descriptions of the option lines start in column 13.
  for (int row = 4; row <= 7; ++row) EXPECT_NE(fake::ScreenRows()[row][12], ' ') << "row " << row;
  for (int row = 4; row <= 7; ++row) EXPECT_EQ(fake::ScreenRows()[row][11], ' ') << "row " << row;
}

TEST(ShowInfo, AnyOtherModeShowsTheBannerAlone) {
  for (InfoMode mode : {BannerAlone, static_cast<InfoMode>(3), static_cast<InfoMode>(-1)})
    EXPECT_EQ(Shown(mode), (std::vector<std::string>{driver::Texts().banner}));
}

TEST(ShowInfo, NoVersionDropsOnlyTheVersionLine) {
  struct Case {
    const char* what;
    void (*spoil)(fake::World&);
  } cases[] = {
      {"no version resource", [](fake::World& w) { w.versionFiles.clear(); }},
      {"no version library", [](fake::World& w) { w.versionLibrary.missing = true; }},
  };
  for (const Case& c : cases) {
    fake::Reset();
    c.spoil(W());
    driver::SetUpChannels();
    ShowInfo(Summary);
    EXPECT_EQ(fake::ScreenText(), (std::vector<std::string>{driver::Texts().banner, driver::Texts().hint})) << c.what;
  }
}

TEST(ShowInfo, ReleasesEveryTextItMade) {
  fake::Reset();
  driver::SetUpChannels();
  ShowInfo(Summary);
  ShowInfo(Usage);
  EXPECT_TRUE(W().heapBlocks.empty());
}

// InfoLines hands over what ShowInfo draws, line by line, and draws nothing:
// the native dotfold's --help and --version write these lines to standard
// output, where no console call may slip in.
std::vector<std::string> Taken;
void Take(TextView line) { Taken.push_back(Str(line)); }

TEST(InfoLines, AreTheLinesShowInfoDrawsWithNoConsoleCall) {
  struct Case {
    InfoMode mode;
    std::vector<std::string> lines;
  } cases[] = {
      {Usage, driver::UsageLines()},
      {Summary, driver::SummaryLines()},
      {BannerAlone, {driver::Texts().banner}},
  };
  for (const Case& c : cases) {
    fake::Reset();
    driver::SetUpChannels();
    Taken.clear();
    InfoLines(c.mode, Take);
    EXPECT_EQ(Taken, c.lines) << "mode " << c.mode;
    // The version calls alone, as FileVersionText makes them.
    for (const fake::Call& call : W().journal) {
      EXPECT_TRUE(call.name == "GetModuleFileNameA" || call.name == "LoadLibraryExA" ||
                  call.name == "GetProcAddress" || call.name == "FreeLibrary" ||
                  call.name.rfind("GetFileVersionInfo", 0) == 0 || call.name == "VerQueryValueA")
          << "mode " << c.mode << ": " << call.Line();
    }
    EXPECT_TRUE(W().heapBlocks.empty()) << "mode " << c.mode;
  }
}

std::string Version(const std::string& path) {
  Text version = FileVersionText(V(path));
  std::string shown = Str(View(version));
  TextFree(&version);
  return shown;
}

TEST(FileVersionText, FormatsTheFourPartsOfTheFileVersion) {
  struct Case {
    WORD a, b, c, d;
    const char* text;
  } cases[] = {
      {1, 0, 1, 2, "1.0.1.2"},
      {0, 10, 0, 0, "0.10.0.0"},
      {65535, 65535, 65535, 65535, "65535.65535.65535.65535"},
      {0, 0, 0, 0, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    fake::VersionFile file;
    file.info = fake::FixedInfo(c.a, c.b, c.c, c.d);
    file.info.dwProductVersionMS = 0x00090009;  // the product version plays no part
    W().versionFiles["tool.exe"] = file;
    EXPECT_EQ(Version("tool.exe"), c.text);
  }
}

// The library is loaded from the system folder alone, right before its first
// call, and given back once the version is read.
TEST(FileVersionText, EmptyPathReadsTheRunningExecutable) {
  fake::Reset();
  EXPECT_EQ(Version(""), DOTFOLD_VERSION);  // the fake world's own executable
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{
                                      "GetModuleFileNameA self",
                                      "LoadLibraryExA \"version.dll\" 0x800",
                                      "GetProcAddress version.dll \"GetFileVersionInfoSizeA\"",
                                      "GetProcAddress version.dll \"GetFileVersionInfoA\"",
                                      "GetProcAddress version.dll \"VerQueryValueA\"",
                                      "GetFileVersionInfoSizeA \"C:\\Tools\\Dotfold.exe\"",
                                      "GetFileVersionInfoA \"C:\\Tools\\Dotfold.exe\" 0 132",
                                      "VerQueryValueA \"\\\"",
                                      "FreeLibrary version.dll",
                                  }));
  EXPECT_EQ(W().versionLibrary.loads, 0);
}

// A version.dll beside the executable (a downloads folder) is what a plain
// search finds first; loading it would run its code. The system's is read.
TEST(FileVersionText, APlantedLibraryBesideTheExecutableIsNeverLoaded) {
  fake::Reset();
  W().versionLibrary.plantedBesideExe = true;
  EXPECT_EQ(Version(""), "1.0.1.2");
  EXPECT_FALSE(W().versionLibrary.plantedLoaded);
  EXPECT_EQ(fake::Count("LoadLibraryExA"), 1);
}

// Only a run that draws the summary or the usage (which read the version
// whether they show it or not) loads the library, once.
TEST(FileVersionText, OnlyASummaryRunLoadsTheLibrary) {
  struct Case {
    const char* tail;
    int loads;
  } cases[] = {
      {"/b 3232235521", 0},
      {"/b 0", 0},
      {"/b /p 2130706433", 0},
      {"/?", 1},
      {"3232235521", 1},
      {"0", 1},
  };
  for (const Case& c : cases) {
    driver::Outcome outcome = driver::RunWithStdOutRedirected(c.tail);
    EXPECT_EQ(outcome.exitCode, 0) << c.tail;
    EXPECT_EQ(fake::Count("LoadLibraryExA"), c.loads) << c.tail;
    EXPECT_EQ(fake::Count("GetFileVersionInfoSizeA"), c.loads) << c.tail;
    EXPECT_EQ(W().versionLibrary.loads, 0) << c.tail << ": the library is given back";
  }
}

TEST(FileVersionText, ANamedFileIsReadInsteadOfTheRunningOne) {
  fake::Reset();
  fake::VersionFile other;
  other.info = fake::FixedInfo(7, 8, 9, 10);
  W().versionFiles["D:\\other.exe"] = other;
  EXPECT_EQ(Version("D:\\other.exe"), "7.8.9.10");
  EXPECT_EQ(fake::Count("GetModuleFileNameA"), 0);
}

TEST(FileVersionText, EveryFailureGivesTheEmptyText) {
  struct Case {
    const char* what;
    void (*spoil)(fake::World&);
    int callsMade;  // version calls before it gave up
  } cases[] = {
      {"no version library", [](fake::World& w) { w.versionLibrary.missing = true; }, 0},
      {"a library without the size call",
       [](fake::World& w) { w.versionLibrary.lacks.insert("GetFileVersionInfoSizeA"); }, 0},
      {"a library without the root block call",
       [](fake::World& w) { w.versionLibrary.lacks.insert("VerQueryValueA"); }, 0},
      {"no version resource", [](fake::World& w) { w.versionFiles[w.moduleName].hasResource = false; }, 1},
      {"the read fails", [](fake::World&) { fake::FailCall("GetFileVersionInfoA", 1, fake::Times::On, ERROR_RESOURCE_DATA_NOT_FOUND); }, 2},
      {"no root block", [](fake::World& w) { w.versionFiles[w.moduleName].hasRoot = false; }, 3},
      {"a root block shorter than the fixed info",
       [](fake::World& w) { w.versionFiles[w.moduleName].rootLength = 51; }, 3},
  };
  for (const Case& c : cases) {
    fake::Reset();
    c.spoil(W());
    EXPECT_EQ(Version(""), "") << c.what;
    EXPECT_EQ(fake::Count("GetFileVersionInfoSizeA") + fake::Count("GetFileVersionInfoA") +
                  fake::Count("VerQueryValueA"),
              c.callsMade)
        << c.what;
    EXPECT_TRUE(W().heapBlocks.empty()) << c.what;
    EXPECT_EQ(W().versionLibrary.loads, 0) << c.what << ": the library is given back";
  }
}

TEST(FileVersionText, NoSuchFileOrNoModuleNameGivesTheEmptyText) {
  fake::Reset();
  EXPECT_EQ(Version("C:\\nowhere.exe"), "");
  W().moduleName = "";
  EXPECT_EQ(Version(""), "");
}

// An executable path that does not fit the 260-byte buffer comes back cut to
// 259 bytes, and those can name another file; here they name one of version
// 7.8.9.10. A cut name is no name: no version at all, never the other file's.
TEST(FileVersionText, AModuleNameThatFillsTheBufferIsNoName) {
  struct Case {
    size_t length;  // of the executable's full path
    const char* version;
  } cases[] = {
      {258, "1.0.1.2"},
      {259, "1.0.1.2"},  // with its NUL, just fits
      {260, ""},
      {300, ""},
  };
  for (const Case& c : cases) {
    fake::Reset();
    std::string path = "C:\\" + std::string(c.length - 7, 'd') + ".exe";
    W().versionFiles.clear();
    W().versionFiles[path].info = fake::FixedInfo(1, 0, 1, 2);
    if (c.length > 259) W().versionFiles[path.substr(0, 259)].info = fake::FixedInfo(7, 8, 9, 10);
    W().moduleName = path;
    EXPECT_EQ(Version(""), c.version) << c.length;

    driver::SetUpChannels();
    ShowInfo(Summary);
    std::vector<std::string> lines = fake::ScreenText();
    bool versionLine = std::find(lines.begin(), lines.end(), driver::Texts().version) != lines.end();
    EXPECT_EQ(versionLine, *c.version != '\0') << c.length;
    EXPECT_EQ(lines.size(), versionLine ? 3u : 2u) << c.length;
  }
}

}  // namespace
