// The real native dotfold in a pseudo-terminal: what the user sees on the
// screen, what reaches standard output, and the terminal left behind.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/cases.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;
using e2e::Stream;

const driver::ScreenTexts kTexts = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS);
const std::string kCopyright = kTexts.banner;
const std::string kVersion = kTexts.version;
const std::string kHelpHint = kTexts.hint;
const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite

struct Finished {
  Session session;
  bool ended = false;
};

// Runs dotfold with the arguments to its end.
void RunDotfold(Finished* run, const std::vector<std::string>& args, const Launch& launch = Launch(),
                bool answer = true) {
  std::vector<std::string> argv = {DOTFOLD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  run->session.screen.answerQueries = answer;
  ASSERT_TRUE(e2e::Start(&run->session, argv, launch));
  run->session.screen.answerQueries = answer;
  run->ended = e2e::WaitExit(&run->session, kGenerousMs);
}

bool ExitedWith(const Session& s, int code) {
  return WIFEXITED(s.status) && WEXITSTATUS(s.status) == code;
}

// The row holding the copyright line, or -1.
int BannerRow(const Session& s) {
  for (int y = 0; y < s.screen.height; ++y) {
    if (e2e::RowText(s.screen, y) == kCopyright) return y;
  }
  return -1;
}

// The three summary lines from the given row, the version read from the
// resource the build embeds. Returns the row after the summary.
int ExpectSummaryAt(const Session& s, int row) {
  EXPECT_EQ(e2e::RowText(s.screen, row), kCopyright);
  EXPECT_EQ(e2e::RowText(s.screen, row + 1), kVersion);
  EXPECT_EQ(e2e::RowText(s.screen, row + 2), kHelpHint);
  return row + 3;
}

struct Finale {
  ~Finale() { e2e::Close(session); }
  Session* session;
};

TEST(DotfoldTerminal, SummaryOnScreenAndAddressBelowIt) {
  // The shell's prompt left the cursor on row 3; the summary starts there,
  // the address follows on the row below it, at column 0.
  Finished run;
  Launch launch;
  launch.startY = 3;
  RunDotfold(&run, {"3232235521"}, launch);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  const e2e::Screen& screen = run.session.screen;
  ASSERT_EQ(BannerRow(run.session), 3) << ::testing::PrintToString(e2e::ScreenLines(screen));
  int after = ExpectSummaryAt(run.session, 3);
  EXPECT_EQ(e2e::RowText(screen, after), "192.168.0.1");
  // After "\r\n" the cursor is at the start of the next row.
  EXPECT_EQ(screen.y, after + 1);
  EXPECT_EQ(screen.x, 0);
  // Console cells in the console's default attribute take the terminal's own
  // default colours, as the address does.
  EXPECT_EQ(screen.cells[3][0].fore, -1);
  EXPECT_EQ(screen.cells[3][0].back, -1);
  EXPECT_EQ(screen.cells[after][0].fore, -1);
  EXPECT_EQ(screen.cells[after][0].back, -1);
  EXPECT_EQ(screen.cursorQueries, 1);
}

TEST(DotfoldTerminal, SummaryOnTheBottomRowScrollsTheScreen) {
  // Every line begins on the bottom row, so each new line scrolls; what was on
  // the screen moves up with it.
  Finished run;
  Launch launch;
  launch.startY = 23;
  std::vector<std::string> argv = {DOTFOLD_BINARY, "3232235521"};
  ASSERT_TRUE(e2e::Start(&run.session, argv, launch));
  Finale finale{&run.session};
  std::string none;
  e2e::Screen& screen = run.session.screen;
  // Something already on the screen, above the prompt row.
  screen.y = 22;
  e2e::Feed(&screen, "older line", &none);
  screen.x = 0, screen.y = 23;
  ASSERT_TRUE(e2e::WaitExit(&run.session, kGenerousMs));
  EXPECT_TRUE(ExitedWith(run.session, 0));
  int row = BannerRow(run.session);
  ASSERT_GT(row, 0) << ::testing::PrintToString(e2e::ScreenLines(screen));
  EXPECT_EQ(e2e::RowText(screen, row - 1), "older line");
  int after = ExpectSummaryAt(run.session, row);
  EXPECT_EQ(e2e::RowText(screen, after), "192.168.0.1");
  EXPECT_EQ(after, 22);  // the final line end scrolled once more
  EXPECT_EQ(e2e::RowText(screen, 23), "");
  EXPECT_EQ(screen.cursorQueries, 1);
}

TEST(DotfoldTerminal, RedirectedStdoutHoldsOnlyTheAddress) {
  Finished run;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = e2e::TempPath("stdout");
  RunDotfold(&run, {"3232235521"}, launch);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  EXPECT_EQ(e2e::ReadFile(launch.outPath), "192.168.0.1\r\n");
  // The banner still reaches the screen, through standard error.
  ASSERT_EQ(BannerRow(run.session), 0);
  int after = ExpectSummaryAt(run.session, 0);
  EXPECT_EQ(e2e::RowText(run.session.screen, after), "");
  unlink(launch.outPath.c_str());
}

TEST(DotfoldTerminal, StdoutAndStderrRedirectedShowNothing) {
  Finished run;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = e2e::TempPath("stdout2");
  launch.err = Stream::File;
  launch.errPath = e2e::TempPath("stderr2");
  RunDotfold(&run, {"3232235521"}, launch);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  EXPECT_EQ(e2e::ReadFile(launch.outPath), "192.168.0.1\r\n");
  EXPECT_EQ(e2e::ReadFile(launch.errPath), "");
  EXPECT_TRUE(e2e::ScreenLines(run.session.screen).empty());
  EXPECT_EQ(run.session.screen.cursorQueries, 0);
  unlink(launch.outPath.c_str());
  unlink(launch.errPath.c_str());
}

TEST(DotfoldTerminal, UsageShowsEightLinesWithOneCursorQuery) {
  Finished run;
  RunDotfold(&run, {"/?"});
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  std::vector<std::string> lines = e2e::ScreenLines(run.session.screen);
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], kCopyright);
  EXPECT_EQ(lines[1], kTexts.usage[0]);
  EXPECT_EQ(run.session.screen.cursorQueries, 1);
}

// Standard output that cannot be written: the run still ends normally, with
// nothing said about it and no death by SIGPIPE.
struct BrokenStdout {
  const char* what;
  Stream out;
};

class DotfoldBrokenStdout : public ::testing::TestWithParam<BrokenStdout> {};

TEST_P(DotfoldBrokenStdout, EndsWithZeroSilently) {
  Finished run;
  Launch launch;
  launch.out = GetParam().out;
  RunDotfold(&run, {"3232235521"}, launch);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_FALSE(WIFSIGNALED(run.session.status)) << "signal " << WTERMSIG(run.session.status);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  // The banner goes to the terminal on standard error; nothing else shows.
  ASSERT_EQ(BannerRow(run.session), 0);
  int after = ExpectSummaryAt(run.session, 0);
  EXPECT_EQ(e2e::RowText(run.session.screen, after), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, DotfoldBrokenStdout,
                         ::testing::Values(BrokenStdout{"DevFull", Stream::DevFull},
                                           BrokenStdout{"ClosedPipe", Stream::ClosedPipe},
                                           BrokenStdout{"Closed", Stream::Closed}),
                         [](const ::testing::TestParamInfo<BrokenStdout>& info) {
                           return std::string(info.param.what);
                         });

TEST(DotfoldTerminal, TerminalWithoutCursorReportsGetsTheSummaryAsAStream) {
  Finished run;
  RunDotfold(&run, {"3232235521"}, Launch(), /*answer=*/false);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended) << "dotfold did not end with a terminal that never answers";
  EXPECT_TRUE(ExitedWith(run.session, 0));
  EXPECT_EQ(run.session.screen.cursorQueries, 1);
  std::vector<std::string> lines = e2e::ScreenLines(run.session.screen);
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], kCopyright);
  EXPECT_EQ(lines[3], "192.168.0.1");
}

// The terminal's settings after a run are the ones it had before.
struct SettingsCase {
  const char* what;
  std::vector<std::string> args;
};

class DotfoldSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DotfoldSettings, TerminalSettingsComeBack) {
  Finished run;
  RunDotfold(&run, GetParam().args);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  struct termios after;
  ASSERT_EQ(tcgetattr(run.session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(run.session.before, after));
}

INSTANTIATE_TEST_SUITE_P(Runs, DotfoldSettings,
                         ::testing::Values(SettingsCase{"Summary", {"3232235521"}},
                                           SettingsCase{"Ping", {"2130706433", "/p"}},
                                           SettingsCase{"Usage", {"/?"}},
                                           SettingsCase{"Invalid", {"0"}}),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                           return std::string(info.param.what);
                         });

TEST(DotfoldTerminal, SigintDuringTheRunDoesNotEndItAndTypedKeysSurvive) {
  // While the tool waits for its cursor report, the user presses Ctrl+C (the
  // byte, which the tool's input mode makes no signal) and a kill -INT arrives.
  // The run goes on to its end, the terminal comes back as it was, and what
  // was typed meanwhile is still in the input queue for the shell.
  Session session;
  Finale finale{&session};
  std::vector<std::string> argv = {DOTFOLD_BINARY, "3232235521"};
  ASSERT_TRUE(e2e::Start(&session, argv, Launch()));
  session.screen.bytesBeforeReply = "ab\x03";
  session.screen.onQuery = [&session] { kill(session.child, SIGINT); };
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  EXPECT_FALSE(WIFSIGNALED(session.status));
  EXPECT_TRUE(ExitedWith(session, 0));
  EXPECT_EQ(session.screen.cursorQueries, 1);
  ASSERT_GE(BannerRow(session), 0) << ::testing::PrintToString(e2e::ScreenLines(session.screen));
  int after = ExpectSummaryAt(session, BannerRow(session));
  EXPECT_EQ(e2e::RowText(session.screen, after), "192.168.0.1");
  struct termios now;
  ASSERT_EQ(tcgetattr(session.slave, &now), 0);
  EXPECT_TRUE(e2e::SameSettings(session.before, now));
  EXPECT_EQ(e2e::PendingInput(&session, 500), "ab\x03");
}

TEST(DotfoldTerminal, SttyReportsTheSameSettingsAroundPingRun) {
  // As a script would check it: stty -g before and after, in one shell.
  std::string before = e2e::TempPath("stty-before"), after = e2e::TempPath("stty-after");
  std::string script = "stty -g > " + before + "; " + DOTFOLD_BINARY + " 2130706433 /p; stty -g > " + after;
  Session session;
  Finale finale{&session};
  ASSERT_TRUE(e2e::Start(&session, {"/bin/sh", "-c", script}, Launch()));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  EXPECT_TRUE(ExitedWith(session, 0));
  std::string was = e2e::ReadFile(before), is = e2e::ReadFile(after);
  EXPECT_FALSE(was.empty());
  EXPECT_EQ(was, is);
  unlink(before.c_str());
  unlink(after.c_str());
}

// Whether this kernel lets a process push bytes into its terminal's input.
bool KernelAllowsTiocsti(std::string* why) {
  std::string setting = e2e::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
  if (!setting.empty() && setting[0] == '0') {
    *why = "dev.tty.legacy_tiocsti is 0: the kernel refuses TIOCSTI";
    return false;
  }
  Session probe;
  Finale finale{&probe};
  if (!e2e::Start(&probe, {}, Launch(), [] {
        char c = 'x';
        return ioctl(0, TIOCSTI, &c) == 0 ? 0 : 1;
      })) {
    *why = "no pseudo-terminal";
    return false;
  }
  if (!e2e::WaitExit(&probe, kGenerousMs) || !ExitedWith(probe, 0)) {
    *why = "the kernel refused a TIOCSTI probe";
    return false;
  }
  return true;
}

TEST(DotfoldHandOff, ShellRunsThePingTypedIntoItsTerminal) {
  std::string why;
  if (!KernelAllowsTiocsti(&why)) GTEST_SKIP() << why;
  std::string record = e2e::TempPath("ping-args");
  unlink(record.c_str());
  std::string shell = access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
  std::vector<std::string> argv = {shell, "-i"};
  if (shell == "/bin/bash") argv = {shell, "--norc", "--noprofile", "-i"};
  Session session;
  Finale finale{&session};
  ASSERT_TRUE(e2e::Start(&session, argv, Launch()));
  // ping only records its arguments: nothing is ever sent anywhere.
  e2e::Type(&session, "ping() { printf '%s\\n' \"$*\" > " + record + "; }\n");
  e2e::Type(&session, std::string(DOTFOLD_BINARY) + " 2130706433 /p\n");
  bool ran = e2e::PumpUntil(&session, kGenerousMs, [&] { return !e2e::ReadFile(record).empty(); });
  e2e::Type(&session, "exit\n");
  e2e::WaitExit(&session, kGenerousMs);
  ASSERT_TRUE(ran) << ::testing::PrintToString(e2e::ScreenLines(session.screen));
  EXPECT_EQ(e2e::ReadFile(record), "127.0.0.1\n");
  unlink(record.c_str());
}

}  // namespace
