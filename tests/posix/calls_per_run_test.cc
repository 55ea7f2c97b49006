// What one run of the tool costs the terminal layer in system calls: the
// whole tool runs in a child on a pty, and the layer's own call counts are
// read at the end, after what it drew went out and the leaving path ran.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "child_failure.h"
#include "platform/posix/services.h"
#include "platform/win32.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;
using e2e::Stream;

const int kGenerousMs = 20000;

// Every system call of the layer's table that the run made, in the table's
// order, as "write 2, ioctl(TIOCGWINSZ) 3".
std::string CallsMade() {
  std::string made;
  for (int call = 0; call < kCallCount; ++call) {
    uint32_t count = PosixCallsMade(static_cast<PosixCall>(call));
    if (count == 0) continue;
    if (!made.empty()) made += ", ";
    made += PosixCallName(static_cast<PosixCall>(call)) + std::string(" ") + std::to_string(count);
  }
  return made;
}

struct CostCase {
  const char* what;
  std::vector<std::string> args;
  Stream in, out, err;
  std::string calls;  // as CallsMade tells them
};

// A row prints as its description: ctest names the test by it.
void PrintTo(const CostCase& row, std::ostream* out) { *out << row.what; }

// The version, from the running image: no file is read (the test program
// carries Dotfold's resources as dotfold does); the window asked at start; the
// executable's path, the one the test program was started by, which costs no
// system call when that is a full path (as ctest starts it). Started by a
// relative one, the layer reads the kernel's link (readlink) instead.
std::string VersionAndWindow() {
  const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  bool full = name != nullptr && name[0] == '/' && strncmp(name, "/dev/fd/", 8) != 0 && strncmp(name, "/proc/", 6) != 0;
  return std::string("ioctl(TIOCGWINSZ) 3, ") + (full ? "" : "readlink 1, ") + "getauxval(AT_EXECFN) 1";
}

// The layer write-protects nothing: the relocated data is the process entry's
// or the C library's start's to protect, before main.
const std::vector<CostCase> kCases = {
    // The shortest run: each descriptor asked once, one mask for the whole
    // run, the two writes of the address, and one look for a console signal
    // that came meanwhile; nothing else.
    {"no banner, no terminal", {"/b", "3232235521"}, Stream::DevNull, Stream::File, Stream::DevNull,
     "write 2, ioctl(TIOCGWINSZ) 3, sigprocmask 1, sigpending 1"},
    // With a terminal: the console's signals and SIGWINCH claimed under the
    // mask; the window asked at start only.
    {"no banner", {"/b", "3232235521"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 2, ioctl(TIOCGWINSZ) 3, sigprocmask 2, sigaction 4"},
    // The whole summary in one write before the address, then the address
    // and its line end.
    {"summary", {"3232235521"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 3, " + VersionAndWindow() + ", sigprocmask 2, sigaction 4"},
    // The summary goes out at exit, the address to its file in two writes.
    {"summary with the address in a file", {"3232235521"}, Stream::Terminal, Stream::File, Stream::Terminal,
     "write 3, " + VersionAndWindow() + ", sigprocmask 2, sigaction 4"},
    // The usage screen: all eight lines in one write at exit.
    {"usage", {"/?"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 1, " + VersionAndWindow() + ", sigprocmask 2, sigaction 4"},
    // The invalid-address message after the summary: still one write.
    {"invalid address", {"0"}, Stream::Terminal, Stream::Terminal, Stream::Terminal,
     "write 1, " + VersionAndWindow() + ", sigprocmask 2, sigaction 4"},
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
    PosixStartLayer(static_cast<int>(words.size()), argv.data());
    // The process as DotfoldProcess runs it, and what ExitProcess does before
    // the process ends; the counts are read in between.
    uint32_t exitCode = RunProcess();
    PosixBeforeExit();
    FILE* file = fopen(counts.c_str(), "w");
    if (file == nullptr) return child::Fail("the file for the counts could not be made");
    fputs(CallsMade().c_str(), file);
    fclose(file);
    _exit(static_cast<int>(exitCode));
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  std::string made = e2e::ReadFile(counts);
  std::string out = e2e::ReadFile(launch.outPath);
  unlink(counts.c_str());
  unlink(launch.outPath.c_str());
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status
      << "; " << child::Said();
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
// would have it, on standard output; body returns 0, or child::Fail's 1 with
// what went wrong.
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
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status
      << "; " << child::Said();
}

TEST(WindowSize, IsAskedAgainOnlyAfterTheWindowChanged) {
  ExpectLayerRunPasses([](HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    for (int i = 0; i < 3; ++i) {
      if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 80)
        return child::Fail("the buffer is not 80 wide");
    }
    if (PosixCallsMade(kCallWindowSize) != 3)  // once per descriptor, at start
      return child::Fail("the window was asked again unchanged");
    struct winsize wider = {30, 120, 0, 0};
    ioctl(1, TIOCSWINSZ, &wider);  // the kernel sends SIGWINCH to the foreground
    for (int i = 0; i < 3; ++i) {
      if (!GetConsoleScreenBufferInfo(out, &info))
        return child::Fail("GetConsoleScreenBufferInfo failed after the change");
    }
    if (info.dwSize.X != 120 || info.dwSize.Y != 30) return child::Fail("the buffer is not the new 120 x 30");
    if (PosixCallsMade(kCallWindowSize) == 4) return 0;  // standard output's again
    return child::Fail("the window was asked " + std::to_string(PosixCallsMade(kCallWindowSize)) + " times, not 4");
  });
}

TEST(WindowSize, ChangeBetweenTheToolsLookAndItsDrawingCutsNothing) {
  // The tool measures a row against the buffer's width and then draws it; a
  // window narrowed in between must not cut the row it measured.
  ExpectLayerRunPasses([](HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 80) return child::Fail("the buffer is not 80 wide");
    struct winsize narrow = {24, 20, 0, 0};
    ioctl(1, TIOCSWINSZ, &narrow);
    CHAR_INFO cells[60] = {};
    for (CHAR_INFO& cell : cells) {
      cell.Char.AsciiChar = 'x';
      cell.Attributes = 0x07;
    }
    SMALL_RECT region = {0, 2, 59, 2};
    if (!WriteConsoleOutputA(out, cells, COORD{60, 1}, COORD{0, 0}, &region))
      return child::Fail("WriteConsoleOutputA failed");
    if (region.Right != 59) return child::Fail("the row measured against 80 columns was cut");
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != 20)
      return child::Fail("the buffer is not the new 20 wide");
    return 0;
  });
}

}  // namespace
