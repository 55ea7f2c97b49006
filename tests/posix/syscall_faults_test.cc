// Faults injected into the layer's system calls: each row arms one call to
// fail and runs the calls that reach it in a child on a pty. The child checks
// what the Windows call made of the failure; the parent checks that the run
// ended and the terminal came back as it was.
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_failure.h"
#include "platform/posix/services.h"
#include "platform/win32.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;

const int kGenerousMs = 20000;

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE In() { return GetStdHandle(STD_INPUT_HANDLE); }

// 0 when the call failed with the error, else 1 with what went wrong in words.
int FailedWith(const char* what, BOOL result, DWORD error) {
  if (result) return child::Fail(std::string(what) + " succeeded");
  if (GetLastError() == error) return 0;
  return child::Fail(std::string(what) + " failed with " + std::to_string(GetLastError()) + ", not " +
                     std::to_string(error));
}

INPUT_RECORD Key(char c) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.uChar.AsciiChar = c;
  return record;
}

// Types "xy"; 0 when that failed with the error and changed no setting (no
// tcsetattr at all, or both halves of the echo-off instant).
int TypingFails(DWORD error, uint32_t settingsChanges) {
  INPUT_RECORD keys[] = {Key('x'), Key('y')};
  DWORD written = 9;
  if (int bad = FailedWith("WriteConsoleInputA", WriteConsoleInputA(In(), keys, 2, &written), error)) return bad;
  if (written != 0) return child::Fail("the failed WriteConsoleInputA reports records written");
  if (PosixCallsMade(kCallTcsetattr) == settingsChanges) return 0;
  return child::Fail("the terminal's settings were set " + std::to_string(PosixCallsMade(kCallTcsetattr)) + " times");
}

int InfoAt(SHORT x, SHORT y, SHORT width, SHORT height) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Out(), &info)) return child::Fail("GetConsoleScreenBufferInfo failed");
  if (info.dwCursorPosition.X != x || info.dwCursorPosition.Y != y) {
    return child::Fail("the cursor is at (" + std::to_string(info.dwCursorPosition.X) + ", " +
                       std::to_string(info.dwCursorPosition.Y) + ")");
  }
  if (info.dwSize.X == width && info.dwSize.Y == height) return 0;
  return child::Fail("the buffer is " + std::to_string(info.dwSize.X) + " x " + std::to_string(info.dwSize.Y));
}

struct FaultCase {
  const char* what;
  PosixCall call;
  uint32_t nth;
  bool persist;
  int error;
  std::function<int()> body;  // runs with the fault armed
};

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {"a write the device refuses fails with its error, the next one goes out", kCallWrite, 1, false, EIO,
       [] {
         DWORD wrote = 7;
         if (int bad = FailedWith("the refused write", WriteFile(Out(), "ab", 2, &wrote, nullptr), ERROR_WRITE_FAULT))
           return bad;
         if (wrote != 0) return child::Fail("the refused write reports bytes written");
         return WriteFile(Out(), "cd", 2, &wrote, nullptr) && wrote == 2
                    ? 0
                    : child::Fail("the next write did not go out");
       }},
      {"an interrupted write is made again", kCallWrite, 1, false, EINTR,
       [] {
         DWORD wrote = 0;
         return WriteFile(Out(), "abc", 3, &wrote, nullptr) && wrote == 3
                    ? 0
                    : child::Fail("the write did not go out whole");
       }},
      {"a write that would block waits and goes out", kCallWrite, 1, false, EAGAIN,
       [] {
         DWORD wrote = 0;
         return WriteFile(Out(), "abc", 3, &wrote, nullptr) && wrote == 3
                    ? 0
                    : child::Fail("the write did not go out whole");
       }},
      {"a full disk from the second write on", kCallWrite, 2, true, ENOSPC,
       [] {
         DWORD wrote = 0;
         if (!WriteFile(Out(), "a", 1, &wrote, nullptr)) return child::Fail("the first write failed");
         return FailedWith("the second write", WriteFile(Out(), "b", 1, &wrote, nullptr), ERROR_DISK_FULL);
       }},
      {"a window size that cannot be read again after a change is 80 by 24", kCallWindowSize, 1, true, EIO,
       [] {
         if (int bad = InfoAt(0, 0, 100, 30)) return bad;  // as start-up found it
         raise(SIGWINCH);
         return InfoAt(0, 0, 80, 24);
       }},
      {"a kernel that refuses TIOCSTI types nothing and changes nothing", kCallPushByte, 1, true, EIO,
       [] { return TypingFails(ERROR_ACCESS_DENIED, 0); }},
      {"a push refused after the first key puts the settings back", kCallPushByte, 3, true, EIO,
       [] { return TypingFails(ERROR_ACCESS_DENIED, 2); }},
      {"settings that cannot be read type nothing", kCallTcgetattr, 1, true, EIO,
       [] { return TypingFails(ERROR_WRITE_FAULT, 0); }},
      {"echo that cannot be turned off types nothing", kCallTcsetattr, 1, true, EIO,
       [] { return TypingFails(ERROR_WRITE_FAULT, 1); }},
      {"a controlling terminal that cannot be opened types nothing", kCallOpen, 1, true, ENXIO,
       [] { return TypingFails(ERROR_ACCESS_DENIED, 0); }},
      {"a terminal whose device cannot be told types nothing", kCallTerminalDevice, 1, true, EINVAL,
       [] {
         if (int bad = TypingFails(ERROR_ACCESS_DENIED, 0)) return bad;
         return PosixCallsMade(kCallPushByte) == 0 ? 0 : 4;
       }},
      {"another run that keeps the terminal for the whole wait: nothing is typed", kCallLock, 1, true, EAGAIN,
       [] {
         if (int bad = TypingFails(ERROR_LOCK_VIOLATION, 0)) return bad;
         return PosixCallsMade(kCallPushByte) == 1 ? 0 : 4;  // the probe only
       }},
      {"signals that cannot be held back type nothing", kCallHoldSignals, 1, true, EINVAL,
       [] {
         if (int bad = TypingFails(ERROR_INVALID_PARAMETER, 0)) return bad;
         return PosixCallsMade(kCallPushByte) == 0 ? 0 : child::Fail("a key was pushed");
       }},
      {"without a foreground to check nothing is typed", kCallTcgetpgrp, 1, true, ENOTTY,
       [] {
         if (int bad = TypingFails(ERROR_ACCESS_DENIED, 0)) return bad;
         return PosixCallsMade(kCallPushByte) == 0 ? 0 : child::Fail("a key was pushed");
       }},
      {"a version file that cannot be opened", kCallOpen, 1, true, ENOENT,
       [] {
         DWORD handle;
         return FailedWith("GetFileVersionInfoSizeA", GetFileVersionInfoSizeA("/proc/self/exe", &handle) != 0,
                           ERROR_FILE_NOT_FOUND);
       }},
      {"a start by a relative path takes the kernel's link", kCallStartName, 1, true, 0,
       [] {
         char path[MAX_PATH];
         char link[MAX_PATH];
         DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
         ssize_t expected = readlink("/proc/self/exe", link, sizeof link);
         if (length == 0 || static_cast<ssize_t>(length) != expected || memcmp(path, link, length) != 0 ||
             path[length] != 0)
           return child::Fail(std::string("the path is ") + path + ", not the kernel's link");
         return PosixCallsMade(kCallReadlink) == 1 ? 0 : child::Fail("the kernel's link was not read once");
       }},
      {"an executable path that cannot be read", kCallReadlink, 1, true, EACCES,
       [] {
         PosixFailCall(kCallStartName, 1, true, 0);  // no full start path to take instead
         char path[MAX_PATH] = "unchanged";
         return FailedWith("GetModuleFileNameA", GetModuleFileNameA(nullptr, path, sizeof path) != 0,
                           ERROR_ACCESS_DENIED);
       }},
      {"a version file that cannot be read", kCallPread, 1, true, EIO,
       [] {
         DWORD handle;
         return FailedWith("GetFileVersionInfoSizeA", GetFileVersionInfoSizeA("/proc/self/exe", &handle) != 0,
                           ERROR_GEN_FAILURE);
       }},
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
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    SetConsoleMode(In(), 0);  // as the tool sets the console up
    PosixResetCalls();
    PosixFailCall(c.call, c.nth, c.persist, c.error);
    int result = c.body();
    if (result == 0 && PosixCallsMade(c.call) < c.nth) result = child::Fail("the armed call was never reached");
    PosixResetCalls();
    ExitProcess(static_cast<UINT>(result));
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status
      << "; " << child::Said();
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(session.screen.escapes, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, SyscallFault, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(Cases()[info.param].what);
                         });

// Arms the fault, starts the layer in a child on a fresh pty and runs body
// there, which writes "ok" to standard output and returns 0 when it found the
// run as it should be.
void ExpectStartUpFaultRunGoesOn(PosixCall call, uint32_t nth, bool persist, int error, int (*body)()) {
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {}, Launch(), [=]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixResetCalls();
    PosixFailCall(call, nth, persist, error);
    PosixStartLayer(1, argv);
    return body();
  }));
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status
      << "; " << child::Said();
  EXPECT_NE(session.screen.received.find("ok"), std::string::npos);
}

int WritesOk() {
  DWORD wrote = 0;
  return WriteFile(Out(), "ok", 2, &wrote, nullptr) && wrote == 2 ? 0 : child::Fail("ok did not go out");
}

// The start-up question refused: the descriptor counts as no terminal, as
// with a failed isatty, and its writes still go out.
TEST(StartUpFault, AWindowSizeRefusedAtStartIsNoTerminal) {
  ExpectStartUpFaultRunGoesOn(kCallWindowSize, 2, false, EIO, [] {  // standard output's
    DWORD mode = 0;
    if (!GetConsoleMode(In(), &mode)) return child::Fail("standard input is no longer a terminal");
    if (int bad = FailedWith("GetConsoleMode of standard output", GetConsoleMode(Out(), &mode), ERROR_INVALID_HANDLE))
      return bad;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (int bad = FailedWith("GetConsoleScreenBufferInfo", GetConsoleScreenBufferInfo(Out(), &info),
                             ERROR_INVALID_HANDLE))
      return bad;
    if (int bad = WritesOk()) return bad;
    return PosixCallsMade(kCallWindowSize) == 3 ? 0 : child::Fail("the window size was asked again");
  });
}

}  // namespace

namespace {

// A push or a change of the settings refused or interrupted while
// "ping 127.0.0.1" and the Enter are typed: what is left on the input line
// and in the settings, as the manual says.
struct LeftRow {
  const char* what;
  PosixCall call;
  uint32_t nth;  // the probe is push 1, the first key push 2
  bool persist;
  int error;
  std::string inputLine;  // what the terminal's input queue holds afterwards
  bool echoLeftOff;       // the settings as found, but echo off
};
void PrintTo(const LeftRow& row, std::ostream* out) { *out << row.what; }

class TypingRefused : public ::testing::TestWithParam<LeftRow> {};

TEST_P(TypingRefused, LeavesWhatTheManualSays) {
  const LeftRow& row = GetParam();
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {}, Launch(), [&row]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    PosixResetCalls();
    PosixFailCall(row.call, row.nth, row.persist, row.error);
    std::vector<INPUT_RECORD> keys;
    for (char c : std::string("ping 127.0.0.1\r\n")) keys.push_back(Key(c));
    DWORD written = 0;
    WriteConsoleInputA(In(), keys.data(), static_cast<DWORD>(keys.size()), &written);
    int result = PosixCallsMade(row.call) < row.nth ? 99 : 0;  // the fault was never reached
    PosixResetCalls();
    ExitProcess(static_cast<UINT>(result));
  }));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << "status " << session.status;
  struct termios after, expected = session.before;
  ASSERT_EQ(tcgetattr(session.slave, &after), 0);
  if (row.echoLeftOff) expected.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  EXPECT_TRUE(e2e::SameSettings(expected, after)) << "lflag " << std::hex << after.c_lflag;
  EXPECT_EQ(e2e::PendingInput(&session, 300), row.inputLine);
  EXPECT_EQ(session.screen.received, "") << "the keys were echoed";
  e2e::Close(&session);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TypingRefused,
    ::testing::Values(
        LeftRow{"the probe refused: nothing typed", kCallPushByte, 1, true, EIO, "", false},
        LeftRow{"the first key refused: nothing typed", kCallPushByte, 2, true, EIO, "", false},
        // The kernel refuses every later push too: the keys before stay,
        // and the shell reads them in front of the next line typed.
        LeftRow{"refused at the fourth key: pin stays", kCallPushByte, 5, true, EIO, "pin", false},
        LeftRow{"the Enter refused: the line stays unended", kCallPushByte, 16, true, EIO, "ping 127.0.0.1", false},
        LeftRow{"an interrupted push is made again", kCallPushByte, 3, false, EINTR, "ping 127.0.0.1\n", false},
        LeftRow{"an interrupted restore is made again", kCallTcsetattr, 2, false, EINTR, "ping 127.0.0.1\n", false},
        // Nothing more can be done: echo stays off until stty echo (or sane).
        LeftRow{"a refused restore leaves echo off", kCallTcsetattr, 2, true, EIO, "ping 127.0.0.1\n", true}),
    [](const ::testing::TestParamInfo<LeftRow>& info) { return e2e::TestName(info.param.what); });

}  // namespace
