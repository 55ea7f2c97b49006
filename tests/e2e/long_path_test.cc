// The real native dotfold started from a path longer than the 260 bytes that
// the tool keeps for its own file name. Windows cuts such a name short, and
// the POSIX layer does the same; the cut name must not lead to another file.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/cases.h"
#include "pty_session.h"

namespace {

const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite
const std::string kVersionLine = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS).version;
const std::string kBanner = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS).banner;

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  ASSERT_TRUE(in.good() && out.good()) << from << " -> " << to;
  ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// A fresh folder nested deep enough that its path is at least `length` bytes.
std::string DeepFolder(size_t length) {
  std::string dir = e2e::TempPath("long");
  EXPECT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) << dir;
  while (dir.size() < length) {
    dir += "/" + std::string(40, 'f');
    EXPECT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) << dir;
  }
  return dir;
}

// The lines on the terminal after a run of exe with these arguments (its
// standard output is the terminal too).
std::vector<std::string> LinesOf(const std::vector<std::string>& argv) {
  const std::string& exe = argv[0];
  e2e::Session session;
  EXPECT_TRUE(e2e::Start(&session, argv, e2e::Launch()));
  bool ended = e2e::WaitExit(&session, kGenerousMs);
  std::vector<std::string> lines = e2e::ScreenLines(session.screen);
  e2e::Close(&session);
  EXPECT_TRUE(ended && WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << exe;
  return lines;
}

// The executable's path, its length in bytes; beside it, named by the path's
// first 259 bytes, a file whose version is 7.8.9.10. The summary and
// --version show the version only when the path fits.
TEST(DotfoldLongPath, ACutOwnNameShowsNoVersion) {
  struct Case {
    size_t length;
    bool versionLine;
  } cases[] = {
      {259, true},  // with its NUL, just fits the buffer
      {260, false},
      {300, false},
  };
  std::string dir = DeepFolder(200);
  for (const Case& c : cases) {
    std::string exe = dir + "/" + std::string(c.length - dir.size() - 1, 'x');
    std::string other = exe.substr(0, 259);
    CopyFile(DOTFOLD_BINARY, exe);
    if (other != exe) CopyFile(DOTFOLD_OTHER_VERSION_EXE, other);

    std::vector<std::string> lines = LinesOf({exe});
    std::string all = ::testing::PrintToString(lines);
    EXPECT_EQ(all.find("7.8.9.10"), std::string::npos) << c.length << ": " << all;
    bool shown = std::find(lines.begin(), lines.end(), kVersionLine) != lines.end();
    EXPECT_EQ(shown, c.versionLine) << c.length << ": " << all;
    EXPECT_EQ(lines.size(), c.versionLine ? 3u : 2u) << c.length << ": " << all;
    // --version reads the same way: "dotfold" alone when no version is read.
    lines = LinesOf({exe, "--version"});
    all = ::testing::PrintToString(lines);
    ASSERT_EQ(lines.size(), 2u) << c.length << ": " << all;
    EXPECT_EQ(lines[0], c.versionLine ? "dotfold " DOTFOLD_VERSION : "dotfold") << c.length << ": " << all;
    EXPECT_EQ(lines[1], kBanner) << c.length << ": " << all;
    unlink(exe.c_str());
    unlink(other.c_str());
  }
  for (std::string d = dir; d.size() >= e2e::TempPath("long").size(); d.erase(d.rfind('/'))) rmdir(d.c_str());
}

}  // namespace
