// The screens of the shared tables on a real terminal: every command line of
// tests/cases/stdout_cases.txt run by the native dotfold on a pty, held row by
// row against the fake console's rendering of the same run on a console of
// the same size. The widths include 20 and the exact widths of the banner, the
// version and the hint lines, where the console leaves a blank row after the
// line; a start on the bottom row makes every line scroll.
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/cases.h"
#include "driver/run.h"
#include "fake/fake_console.h"
#include "pty_session.h"

namespace {

const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite

struct ScreenRow {
  const char* what;
  int columns;
  int rows;
  bool startOnTheBottomRow;
  bool stdOutOnTheScreen;  // else in a file
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const ScreenRow& row, std::ostream* out) { *out << row.what; }

std::vector<std::string> WithoutTrailingBlankRows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The fake console's screen after the run, and what standard output received.
std::vector<std::string> FakeRun(const ScreenRow& row, const driver::StdOutCase& c, std::string* stdOut) {
  fake::Reset(row.columns, row.rows);
  HANDLE file = row.stdOutOnTheScreen ? nullptr : fake::AddStream();
  if (file != nullptr) fake::W().stdOut = file;
  if (row.startOnTheBottomRow) fake::W().screen.cursor = COORD{0, (SHORT)(row.rows - 1)};
  driver::Run("Dotfold.exe " + driver::JoinArguments(c.arguments));
  *stdOut = file != nullptr ? fake::StreamOf(file).bytes : "";
  return WithoutTrailingBlankRows(fake::ScreenRows());
}

std::vector<std::string> NativeRun(const ScreenRow& row, const driver::StdOutCase& c, std::string* stdOut,
                                   int* status) {
  e2e::Launch launch;
  launch.columns = row.columns;
  launch.rows = row.rows;
  if (row.startOnTheBottomRow) launch.startY = row.rows - 1;
  std::string path = e2e::TempPath("screen-out");
  if (!row.stdOutOnTheScreen) {
    launch.out = e2e::Stream::File;
    launch.outPath = path;
  }
  std::vector<std::string> argv = {DOTFOLD_BINARY};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  e2e::Session session;
  std::vector<std::string> screen;
  *status = -1;
  if (e2e::Start(&session, argv, launch) && e2e::WaitExit(&session, kGenerousMs)) {
    *status = session.status;
    screen = e2e::ScreenLines(session.screen);
    if (session.screen.escapes != 0) screen.push_back("(an escape sequence was sent)");
  }
  e2e::Close(&session);
  *stdOut = row.stdOutOnTheScreen ? "" : e2e::ReadFile(path);
  unlink(path.c_str());
  return screen;
}

class NativeScreen : public ::testing::TestWithParam<ScreenRow> {};

TEST_P(NativeScreen, IsTheFakeConsolesScreen) {
  const ScreenRow& row = GetParam();
  std::vector<driver::StdOutCase> cases = driver::StdOutCases(DOTFOLD_STDOUT_CASES);
  ASSERT_GT(cases.size(), 40u);
  for (const driver::StdOutCase& c : cases) {
    // --version and --help: the native answers draw nothing and have no console
    // run to be compared with; the native table runner checks them.
    if (c.nativeOnly) continue;
    SCOPED_TRACE("table line " + std::to_string(c.line));
    std::string fakeOut, nativeOut;
    int status;
    std::vector<std::string> expected = FakeRun(row, c, &fakeOut);
    std::vector<std::string> shown = NativeRun(row, c, &nativeOut, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(nativeOut, fakeOut);
    if (!row.stdOutOnTheScreen) {
      EXPECT_EQ(nativeOut, c.stdOut);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NativeScreen,
    ::testing::Values(ScreenRow{"width 20", 20, 25, false, false},
                      ScreenRow{"the hint's width", 23, 25, false, false},
                      ScreenRow{"the version line's width", 37, 25, false, false},
                      ScreenRow{"the banner's width", 63, 25, false, false},
                      ScreenRow{"width 80", 80, 25, false, false},
                      ScreenRow{"width 20 from the bottom row", 20, 25, true, false},
                      ScreenRow{"the hint's width from the bottom row", 23, 25, true, false},
                      ScreenRow{"the banner's width from the bottom row", 63, 12, true, false},
                      ScreenRow{"width 20 with the address on the screen", 20, 60, false, true},
                      ScreenRow{"the hint's width with the address on the screen", 23, 60, false, true},
                      ScreenRow{"width 80 with the address on the screen", 80, 60, false, true}),
    [](const ::testing::TestParamInfo<ScreenRow>& info) { return e2e::TestName(info.param.what); });

}  // namespace
