// What one run of the tool costs the terminal layer in system calls: the
// whole tool runs in a child on a pty, and the layer's own call counts are
// read at the end, after what it drew went out and the leaving path ran.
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

// Every system call of the layer's table that the run made, in the table's
// order, as "write 2, ioctl(TIOCGWINSZ) 3"; the reads of the version file
// are left out (their count is the resource tests' business: it depends on
// the file, here the test program itself).
std::string CallsMade() {
  std::string made;
  for (int call = 0; call < kCallCount; ++call) {
    uint32_t count = PosixCallsMade(static_cast<PosixCall>(call));
    if (count == 0 || call == kCallPread) continue;
    if (!made.empty()) made += ", ";
    made += PosixCallName(static_cast<PosixCall>(call)) + std::string(" ") + std::to_string(count);
  }
  return made;
}

struct CostCase {
  const char* what;
  std::vector<std::string> args;
  Stream in, out, err;
  const char* calls;  // as CallsMade tells them
};

// A row prints as its description: ctest names the test by it.
void PrintTo(const CostCase& row, std::ostream* out) { *out << row.what; }

// The version file: open, close and fstat of it; its path is the one the
// process was started by, which costs no system call.
#define VERSION_FILE_AND_WINDOW "open 1, close 1, fstat 1, ioctl(TIOCGWINSZ) 3, getauxval(AT_EXECFN) 1"

// Every run write-protects the executable's relocated data once at start
// (mprotect).
const CostCase kCases[] = {
    // The shortest run: each descriptor asked once, one mask for the whole
    // run, the two writes of the address, and one look for a console signal
    // that came meanwhile; nothing else.
    {"no banner, no terminal", {"/b", "3232235521"}, Stream::DevNull, Stream::File, Stream::DevNull,
     "write 2, ioctl(TIOCGWINSZ) 3, sigprocmask 1, sigpending 1, mprotect 1"},
    // With a terminal: the console's signals and SIGWINCH claimed under the
    // mask; the window asked at start only.
    {"no banner", {"/b", "3232235521"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 2, ioctl(TIOCGWINSZ) 3, sigprocmask 2, sigaction 4, mprotect 1"},
    // The whole summary in one write before the address, then the address
    // and its line end.
    {"summary", {"3232235521"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 3, " VERSION_FILE_AND_WINDOW ", sigprocmask 2, sigaction 4, mprotect 1"},
    // The summary goes out at exit, the address to its file in two writes.
    {"summary with the address in a file", {"3232235521"}, Stream::Terminal, Stream::File, Stream::Terminal,
     "write 3, " VERSION_FILE_AND_WINDOW ", sigprocmask 2, sigaction 4, mprotect 1"},
    // The usage screen: all eight lines in one write at exit.
    {"usage", {"/?"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 1, " VERSION_FILE_AND_WINDOW ", sigprocmask 2, sigaction 4, mprotect 1"},
    // The invalid-address message after the summary: still one write.
    {"invalid address", {"0"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 1, " VERSION_FILE_AND_WINDOW ", sigprocmask 2, sigaction 4, mprotect 1"},
};

class RunCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(RunCost, MakesTheseSystemCallsAndNoOthers) {
  const CostCase& c = GetParam();
  std::string counts = e2e::TempPath("counts");
  Launch launch;
  launch.in = c.in;
  launch.out = c.out;
  launch.err = c.err;
  launch.outPath = e2e::TempPath("cost-out");
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c, &counts]() -> int {
    std::vector<std::string> words = {"dotfold"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    PosixResetCalls();  // this child of the test program starts counting here
    PosixStartLayer((int)words.size(), argv.data());
    // The tool's own start-up and run, as DotfoldProcess makes them.
    SetUpConsole();
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
    AdoptStartupHandles();
    TakeCommandTail();
    RunProgram();
    // What ExitProcess does before the process ends.
    PosixStreamFlush(-1);
    PosixOfferHeldSignals();
    FILE* file = fopen(counts.c_str(), "w");
    if (file == nullptr) return 1;
    fputs(CallsMade().c_str(), file);
    fclose(file);
    ExitProcess(0);
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  std::string made = e2e::ReadFile(counts);
  std::string out = e2e::ReadFile(launch.outPath);
  unlink(counts.c_str());
  unlink(launch.outPath.c_str());
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(made, c.calls);
  if (c.out == Stream::File) {
    EXPECT_EQ(out, "192.168.0.1\r\n");
  }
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
    PosixResetCalls();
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
    if (PosixCallsMade(kCallWindowSize) != 3) return 2;  // one a descriptor, at start
    struct winsize wider = {30, 120, 0, 0};
    ioctl(1, TIOCSWINSZ, &wider);  // the kernel sends SIGWINCH to the foreground
    for (int i = 0; i < 3; ++i) {
      if (!GetConsoleScreenBufferInfo(out, &info)) return 3;
    }
    if (info.dwSize.X != 120 || info.dwSize.Y != 30) return 4;
    return PosixCallsMade(kCallWindowSize) == 4 ? 0 : 5;  // standard output's again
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
