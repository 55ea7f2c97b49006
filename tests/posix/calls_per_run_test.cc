// What one run of the tool costs the terminal layer in system calls: the
// whole tool runs in a child on a pty, and the layer's own call counts are
// read at the end, after what it drew went out.
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "cmdline/cmdline.h"
#include "console/console.h"
#include "platform/posix/services.h"
#include "platform/win32.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;
using e2e::Stream;

const int kGenerousMs = 20000;

struct CostCase {
  const char* what;
  std::vector<std::string> args;
  Stream out;
  uint32_t writes;       // every write(2) of the run
  uint32_t windowSizes;  // TIOCGWINSZ
  uint32_t opens;        // the version resource's file
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const CostCase& row, std::ostream* out) { *out << row.what; }

const CostCase kCases[] = {
    // The whole summary in one write before the address, then the address
    // and its line end.
    {"summary", {"3232235521"}, Stream::Terminal, 3, 1, 1},
    // The summary goes out at exit, the address to its file in two writes.
    {"summary with the address in a file", {"3232235521"}, Stream::File, 3, 1, 1},
    // The usage screen: all eight lines in one write at exit.
    {"usage", {"/?"}, Stream::Terminal, 1, 1, 1},
    // No banner: the size for the cursor check at start-up, two writes of the
    // address.
    {"no banner", {"/b", "3232235521"}, Stream::Terminal, 2, 1, 0},
    // The invalid-address message after the summary: still one write.
    {"invalid address", {"0"}, Stream::Terminal, 1, 1, 1},
};

class RunCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(RunCost, TerminalOutputIsGatheredAndTheWindowAskedOnce) {
  const CostCase& c = GetParam();
  std::string counts = e2e::TempPath("counts");
  Launch launch;
  launch.out = c.out;
  launch.outPath = e2e::TempPath("cost-out");
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c, &counts]() -> int {
    std::vector<std::string> words = {"dotfold"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    PosixStartLayer((int)words.size(), argv.data());
    PosixResetCalls();
    // The tool's own start-up and run, as DotfoldProcess makes them.
    SetUpConsole();
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
    AdoptStartupHandles();
    TakeCommandTail();
    RunProgram();
    PosixStreamFlush(-1);  // as ExitProcess sends it
    FILE* file = fopen(counts.c_str(), "w");
    if (file == nullptr) return 1;
    fprintf(file, "%u %u %u", PosixCallsMade(kCallWrite), PosixCallsMade(kCallWindowSize),
            PosixCallsMade(kCallOpen));
    fclose(file);
    ExitProcess(0);
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  std::string made = e2e::ReadFile(counts);
  unlink(counts.c_str());
  unlink(launch.outPath.c_str());
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(made, std::to_string(c.writes) + " " + std::to_string(c.windowSizes) + " " +
                      std::to_string(c.opens))
      << "writes, window sizes, opens";
  EXPECT_EQ(session.screen.escapes, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunCost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CostCase>& info) {
                           return e2e::TestName(info.param.what);
                         });

// Runs body in a child on a fresh pty with the layer started, as the tool
// would have it, on standard output; the child's exit code is body's verdict.
void ExpectLayerRunPasses(const std::function<int(HANDLE out)>& body) {
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {}, Launch(), [&body]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    int verdict = body(GetStdHandle(STD_OUTPUT_HANDLE));
    if (verdict != 0) return verdict;
    ExitProcess(0);
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
}

TEST(WindowSize, IsAskedAgainOnlyAfterTheWindowChanged) {
  ExpectLayerRunPasses([](HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    for (int i = 0; i < 3; ++i) {
      if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 80) return 1;
    }
    if (PosixCallsMade(kCallWindowSize) != 1) return 2;
    struct winsize wider = {30, 120, 0, 0};
    ioctl(1, TIOCSWINSZ, &wider);  // the kernel sends SIGWINCH to the foreground
    for (int i = 0; i < 3; ++i) {
      if (!GetConsoleScreenBufferInfo(out, &info)) return 3;
    }
    if (info.dwSize.X != 120 || info.dwSize.Y != 30) return 4;
    return PosixCallsMade(kCallWindowSize) == 2 ? 0 : 5;
  });
}

TEST(WindowSize, ChangeBetweenTheToolsLookAndItsDrawingCutsNothing) {
  // The tool measures a row against the buffer's width and then draws it; a
  // window narrowed in between must not cut the row it measured.
  ExpectLayerRunPasses([](HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 80) return 1;
    struct winsize narrow = {24, 20, 0, 0};
    ioctl(1, TIOCSWINSZ, &narrow);
    CHAR_INFO cells[60] = {};
    for (CHAR_INFO& cell : cells) {
      cell.Char.AsciiChar = 'x';
      cell.Attributes = 0x07;
    }
    SMALL_RECT region = {0, 2, 59, 2};
    if (!WriteConsoleOutputA(out, cells, COORD{60, 1}, COORD{0, 0}, &region)) return 2;
    if (region.Right != 59) return 3;
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 20) return 4;
    return 0;
  });
}

}  // namespace
