// Faults injected into the layer's system calls: each row arms one call to
// fail and runs the calls that reach it in a child on a pty. The child checks
// what the Windows call made of the failure; the parent checks that the run
// ended and the terminal came back as it was.
#include <errno.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"
#include "platform/win32.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;

const int kGenerousMs = 20000;

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE In() { return GetStdHandle(STD_INPUT_HANDLE); }

// 0 when the call failed with the error, else a code that tells what went wrong.
int FailedWith(BOOL result, DWORD error) {
  // The result is the child's exit code in the end, so 50 (the call succeeded) and 51 (it failed
  // with another error) stay apart from the small numbers the bodies return. The last error is
  // read first thing, before another call can replace it.
  if (result) return 50;
  return GetLastError() == error ? 0 : 51;
}

INPUT_RECORD Key(char c) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.uChar.AsciiChar = c;
  return record;
}

// Returns 60 when the call fails, 61 for a wrong cursor and 62 for a wrong size. The terminal is
// started at 100 by 30, so a result of 80 by 24 can only be the fallback.
int InfoAt(SHORT x, SHORT y, SHORT width, SHORT height) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Out(), &info)) return 60;
  if (info.dwCursorPosition.X != x || info.dwCursorPosition.Y != y) return 61;
  return info.dwSize.X == width && info.dwSize.Y == height ? 0 : 62;
}

// The fault hits the nth call counted from the reset just before the body. With persist it goes on
// failing from there; without it, later calls go through.
struct FaultCase {
  const char* what;
  PosixCall call;
  uint32_t nth;
  bool persist;
  int error;
  std::function<int()> body;  // runs with the fault armed
  int cursorQueries;          // what the terminal was asked; -1: either
};

// The list is built on first use because the suite's registration below asks for its size during
// static initialization. It lives as long as the program, so references to its rows stay valid.
const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {"a write the device refuses fails with its error, the next one goes out", kCallWrite, 1, false, EIO,
       [] {
         // Starts at 7 so that the zero checked below must have been stored by the failing call.
         DWORD wrote = 7;
         if (int bad = FailedWith(WriteFile(Out(), "ab", 2, &wrote, NULL), ERROR_WRITE_FAULT)) return bad;
         if (wrote != 0) return 2;
         return WriteFile(Out(), "cd", 2, &wrote, NULL) && wrote == 2 ? 0 : 3;
       },
       -1},
      {"an interrupted write is made again", kCallWrite, 1, false, EINTR,
       [] {
         DWORD wrote = 0;
         // The count must be the full 3: the caller sees one successful write and nothing of the
         // interrupted attempt.
         return WriteFile(Out(), "abc", 3, &wrote, NULL) && wrote == 3 ? 0 : 1;
       },
       -1},
      {"a write that would block waits and goes out", kCallWrite, 1, false, EAGAIN,
       [] {
         DWORD wrote = 0;
         return WriteFile(Out(), "abc", 3, &wrote, NULL) && wrote == 3 ? 0 : 1;
       },
       -1},
      {"a full disk from the second write on", kCallWrite, 2, true, ENOSPC,
       [] {
         DWORD wrote = 0;
         // This is call 1 and must pass; the armed fault starts at call 2, the write of "b".
         if (!WriteFile(Out(), "a", 1, &wrote, NULL)) return 1;
         return FailedWith(WriteFile(Out(), "b", 1, &wrote, NULL), ERROR_DISK_FULL);
       },
       -1},
      {"settings that cannot be read fail the input mode", kCallTcgetattr, 1, true, EIO,
       [] {
         DWORD mode;
         return FailedWith(GetConsoleMode(In(), &mode), ERROR_WRITE_FAULT);
       },
       -1},
      {"settings that cannot be changed fail the mode and change nothing", kCallTcsetattr, 1, true, EIO,
       [] { return FailedWith(SetConsoleMode(In(), 0), ERROR_WRITE_FAULT); }, -1},
      {"a descriptor isatty cannot tell is no console", kCallIsatty, 1, true, EBADF,
       [] {
         DWORD mode;
         return FailedWith(GetConsoleMode(Out(), &mode), ERROR_INVALID_HANDLE);
       },
       -1},
      {"a window size that cannot be read is 80 by 24", kCallWindowSize, 1, true, EIO,
       [] { return InfoAt(0, 0, 80, 24); }, 1},
      {"a terminal that cannot be polled is drawn on as a stream", kCallPoll, 1, true, EIO,
       [] { return InfoAt(0, 0, 100, 30); }, 1},
      {"a terminal that cannot be read is drawn on as a stream", kCallRead, 1, true, EIO,
       [] { return InfoAt(0, 0, 100, 30); }, 1},
      {"a kernel that refuses TIOCSTI is never asked anything", kCallPushByte, 1, true, EIO,
       [] {
         // The screen query has to succeed at the real size although typing is refused; only then
         // is the refusal of the key itself checked.
         if (int bad = InfoAt(0, 0, 100, 30)) return bad;
         INPUT_RECORD key = Key('x');
         DWORD written = 9;
         if (int bad = FailedWith(WriteConsoleInputA(In(), &key, 1, &written), ERROR_ACCESS_DENIED)) return bad;
         return written == 0 ? 0 : 2;
       },
       0},
      {"without a foreground to check nothing is typed", kCallTcgetpgrp, 1, true, ENOTTY,
       [] {
         INPUT_RECORD key = Key('x');
         DWORD written = 0;
         if (int bad = FailedWith(WriteConsoleInputA(In(), &key, 1, &written), ERROR_ACCESS_DENIED)) return bad;
         // The error alone would not show when the call gave up; a count of zero proves that it
         // stopped before trying to push a byte.
         return PosixCallsMade(kCallPushByte) == 0 ? 0 : 2;
       },
       -1},
      {"a version file that cannot be opened", kCallOpen, 1, true, ENOENT,
       [] {
         DWORD handle;
         // The path names the running test binary, which exists, so a "not found" here comes from
         // the armed fault. Zero is this call's failure value.
         if (GetFileVersionInfoSizeA("/proc/self/exe", &handle) != 0) return 1;
         return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 2;
       },
       -1},
      {"an executable path that cannot be read", kCallReadlink, 1, true, EACCES,
       [] {
         char path[MAX_PATH] = "unchanged";
         if (GetModuleFileNameA(NULL, path, sizeof path) != 0) return 1;
         return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
       },
       -1},
      {"a version file that cannot be read", kCallPread, 1, true, EIO,
       [] {
         DWORD handle;
         if (GetFileVersionInfoSizeA("/proc/self/exe", &handle) != 0) return 1;
         // The same EIO that console calls report as a write fault is expected as a general
         // failure when it comes from reading a file.
         return GetLastError() == ERROR_GEN_FAILURE ? 0 : 2;
       },
       -1},
  };
  return cases;
}

class SyscallFault : public ::testing::TestWithParam<size_t> {};

TEST_P(SyscallFault, TheWindowsCallFailsAsItShouldAndTheTerminalComesBack) {
  const FaultCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.what);
  Session session;
  Launch launch;
  launch.columns = 100;
  launch.rows = 30;
  // With argv empty the body runs in a forked child, where a failed gtest check would not reach
  // the parent; the exit code carries the verdict instead.
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    SetConsoleMode(In(), 0);  // as the tool sets the terminal up
    // Counting starts after the setup, so that a fault on call 1 hits the body's own call. Armed
    // earlier, the tcsetattr row would spend its first failure on the SetConsoleMode above.
    PosixResetCalls();
    PosixFailCall(c.call, c.nth, c.persist, c.error);
    int result = c.body();
    // Guards against a row that passes without testing anything: with nth 2 and only one call
    // made, a result of 0 becomes 99. An earlier failure keeps its own code. The count has to be
    // read before the reset below.
    if (result == 0 && PosixCallsMade(c.call) < c.nth) result = 99;  // the fault was never reached
    PosixResetCalls();
    ExitProcess((UINT)result);
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  // Stops here if the child had to be killed at the timeout, since its status would then say
  // nothing about the fault.
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
  EXPECT_TRUE(end.sameSettings);
  if (c.cursorQueries >= 0) {
    EXPECT_EQ(session.screen.cursorQueries, c.cursorQueries);
  }
}

// The parameter is an index into the list, from 0 up to but not including its size. The index also
// ends the test's name, because several rows fail the same call and would otherwise share one.
INSTANTIATE_TEST_SUITE_P(Calls, SyscallFault, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = PosixCallName(Cases()[info.param].call);
                           return e2e::TestName(name) + "_" + std::to_string(info.param);
                         });

}  // namespace
