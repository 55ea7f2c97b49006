// The real native dotfold in a pseudo-terminal: what the user sees on the
// screen, what reaches standard output, and the terminal left behind. The
// terminal is never asked anything and never sent an escape sequence.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/cases.h"
#include "platform/posix/sanitizer.h"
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
void RunDotfold(Finished* run, const std::vector<std::string>& args, const Launch& launch = Launch()) {
  std::vector<std::string> argv = {DOTFOLD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_TRUE(e2e::Start(&run->session, argv, launch));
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
  // The shell's Enter left the cursor at the start of row 3; the summary
  // starts there, the address follows on the row below it, at column 0.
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
  EXPECT_EQ(screen.escapes, 0);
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
  e2e::Screen& screen = run.session.screen;
  // Something already on the screen, above the prompt row.
  screen.y = 22;
  e2e::Feed(&screen, "older line");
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
  EXPECT_EQ(screen.escapes, 0);
}

// Standard output in a file: it holds the address alone. With standard error
// on the terminal the console texts show there; with both in files they show
// nowhere, and none of them enters either file.
struct RedirectRow {
  const char* what;
  bool errToFile;
  std::vector<std::string> screen;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const RedirectRow& row, std::ostream* out) { *out << row.what; }

class DotfoldRedirected : public ::testing::TestWithParam<RedirectRow> {};

TEST_P(DotfoldRedirected, StdoutHoldsOnlyTheAddress) {
  const RedirectRow& row = GetParam();
  struct Files {
    std::string out = e2e::TempPath("redirected-out"), err = e2e::TempPath("redirected-err");
    ~Files() {
      unlink(out.c_str());
      unlink(err.c_str());
    }
  } files;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = files.out;
  if (row.errToFile) {
    launch.err = Stream::File;
    launch.errPath = files.err;
  }
  Finished run;
  RunDotfold(&run, {"3232235521"}, launch);
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  EXPECT_EQ(e2e::ReadFile(files.out), "192.168.0.1\r\n");
  EXPECT_EQ(e2e::ReadFile(files.err), "");
  EXPECT_EQ(e2e::ScreenLines(run.session.screen), row.screen);
  EXPECT_EQ(run.session.screen.escapes, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DotfoldRedirected,
                         ::testing::Values(RedirectRow{"StderrOnTheTerminal", false, {kCopyright, kVersion, kHelpHint}},
                                           RedirectRow{"StderrInAFileToo", true, {}}),
                         [](const ::testing::TestParamInfo<RedirectRow>& info) { return info.param.what; });

TEST(DotfoldTerminal, UsageShowsEightLinesAsAPlainStream) {
  Finished run;
  RunDotfold(&run, {"/?"});
  Finale finale{&run.session};
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(ExitedWith(run.session, 0));
  std::vector<std::string> lines = e2e::ScreenLines(run.session.screen);
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], kCopyright);
  EXPECT_EQ(lines[1], kTexts.usage[0]);
  EXPECT_EQ(run.session.screen.escapes, 0);
}

// Standard output that cannot be written: the run still ends normally, with
// nothing said about it and no death by SIGPIPE.
struct BrokenStdout {
  const char* what;
  Stream out;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const BrokenStdout& row, std::ostream* out) { *out << row.what; }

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

// The terminal's settings after a run are the ones it had before.
struct SettingsCase {
  const char* what;
  std::vector<std::string> args;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const SettingsCase& row, std::ostream* out) { *out << row.what; }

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

TEST(DotfoldTerminal, CursorInMidLineStartsTheSummaryThere) {
  // `printf abc; dotfold 3232235521`: the layer takes the cursor to stand at
  // the start of a line, so the banner follows "abc" on its row, and every
  // line after it starts at column 0.
  Session session;
  Finale finale{&session};
  std::string script = std::string("printf abc; exec '") + DOTFOLD_BINARY + "' 3232235521";
  ASSERT_TRUE(e2e::Start(&session, {"/bin/sh", "-c", script}, Launch()));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  EXPECT_TRUE(ExitedWith(session, 0));
  std::vector<std::string> expected = {"abc" + kCopyright, kVersion, kHelpHint, "192.168.0.1"};
  EXPECT_EQ(e2e::ScreenLines(session.screen), expected);
}

// Whether this kernel lets the run push bytes into its terminal's input.
bool KernelAllowsTiocsti() {
  std::string setting = e2e::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
  return setting.empty() || setting[0] != '0' || geteuid() == 0;
}

TEST(DotfoldHandOff, BashRunsTheTypedPingOnceWithNoSecondPrompt) {
  if (!KernelAllowsTiocsti()) GTEST_SKIP() << "dev.tty.legacy_tiocsti is 0: the kernel refuses TIOCSTI";
  std::string record = e2e::TempPath("ping-args");
  unlink(record.c_str());
  Session session;
  Finale finale{&session};
  ASSERT_TRUE(e2e::Start(&session, {"/bin/bash", "--norc", "--noprofile", "-i"}, Launch()));
  // ping only records its arguments: nothing is ever sent anywhere.
  e2e::Type(&session, "PS1='P> '; ping() { printf '%s\\n' \"$*\" >> " + record + "; }\r");
  e2e::Type(&session, std::string(DOTFOLD_BINARY) + " 2130706433 /p\r");
  bool ran = e2e::PumpUntil(&session, kGenerousMs, [&] { return !e2e::ReadFile(record).empty(); });
  e2e::Type(&session, "echo done\r");
  bool done = e2e::PumpUntil(&session, kGenerousMs, [&] {
    std::vector<std::string> lines = e2e::ScreenLines(session.screen);
    return lines.size() >= 2 && lines[lines.size() - 2] == "done" && lines.back() == "P>";
  });
  std::vector<std::string> lines = e2e::ScreenLines(session.screen);
  e2e::Type(&session, "exit\r");
  e2e::WaitExit(&session, kGenerousMs);
  std::string pinged = e2e::ReadFile(record);
  unlink(record.c_str());
  ASSERT_TRUE(ran && done) << ::testing::PrintToString(lines);
  EXPECT_EQ(pinged, "127.0.0.1\n");
  // The typed line, then the next command at the very next prompt: no empty
  // command line between them.
  std::vector<std::string> prompts;
  for (const std::string& line : lines) {
    if (line.rfind("P>", 0) == 0) prompts.push_back(line);
  }
  std::vector<std::string> expected = {"P> " + std::string(DOTFOLD_BINARY) + " 2130706433 /p", "P> ping 127.0.0.1",
                                       "P> echo done", "P>"};
  EXPECT_EQ(prompts, expected) << ::testing::PrintToString(lines);
  EXPECT_EQ(session.screen.received.find("ping 127.0.0.1\r\nping"), std::string::npos) << "echoed twice";
}

#if defined(__x86_64__) && !DOTFOLD_UNDER_ASAN
// The system calls of the signal and terminal families that a whole run of
// the real dotfold makes, as the kernel sees them (ptrace), by name and count:
// the C library's start and its sigaction add none to what the layer's own
// table makes (tests/posix/calls_per_run_test.cc counts those). x86-64 only
// (the numbers are x86-64's; qemu-user runs no tracer); a sanitizer's run
// time sets up signals of its own.
std::map<std::string, int> KernelCallsOfARun(const std::vector<std::string>& args) {
  std::map<std::string, int> calls;
  int master = -1, slave = -1;
  struct winsize window = {24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &window) != 0) return {{"openpty failed", 1}};
  std::vector<std::string> words = {DOTFOLD_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    close(master);
    char* env[] = {const_cast<char*>("TERM=xterm"), nullptr};
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(argv[0], argv.data(), env);
    _exit(127);
  }
  close(slave);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const std::map<long, std::string> watched = {
      {SYS_rt_sigaction, "rt_sigaction"}, {SYS_rt_sigprocmask, "rt_sigprocmask"}, {SYS_ioctl, "ioctl"},
      {SYS_write, "write"},               {SYS_mprotect, "mprotect"},             {SYS_sigaltstack, "sigaltstack"},
      {SYS_open, "open"},                 {SYS_openat, "openat"},                 {SYS_mmap, "mmap"}};
  bool entering = true, started = false;
  int status = 0;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    char drained[256];
    while (read(master, drained, sizeof drained) > 0) {
    }
    int signal = WSTOPSIG(status), pass = 0;
    if (!started && signal == SIGTRAP) {
      started = true;  // the stop after exec
      ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    } else if (signal == (SIGTRAP | 0x80)) {
      if (entering) {
        struct user_regs_struct registers;
        ptrace(PTRACE_GETREGS, child, nullptr, &registers);
        auto name = watched.find(static_cast<long>(registers.orig_rax));
        if (name != watched.end()) ++calls[name->second];
      }
      entering = !entering;
    } else {
      pass = signal;
    }
    ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++calls["a run that failed"];
  return calls;
}

TEST(DotfoldKernelCalls, TheCLibraryAddsNoCallToTheLayersOwn) {
  const std::string libc = DOTFOLD_NATIVE_LIBC;
  if (libc == "dynamic") GTEST_SKIP() << "a dynamic executable: the program loader maps and opens its libraries";
  // /b on a terminal: each descriptor asked once, the console's signals
  // claimed under one mask and the mask put back, and the two writes of the
  // address; and glibc's static-pie start write-protects the data it
  // relocated (mprotect). The musl x86-64 executable needs no relocation and
  // its relocated-data region is mapped read-only: no call.
  std::map<std::string, int> want = {{"ioctl", 3}, {"rt_sigaction", 4}, {"rt_sigprocmask", 2}, {"write", 2}};
  if (libc != "musl") want["mprotect"] = 1;
  EXPECT_EQ(KernelCallsOfARun({"/b", "3232235521"}), want);
  // The summary reads its version from the image: no file is opened.
  std::map<std::string, int> summary = want;
  summary["write"] = 3;
  EXPECT_EQ(KernelCallsOfARun({"3232235521"}), summary);
}
#endif

}  // namespace
