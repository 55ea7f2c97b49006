// The native dotfold as a user meets it in a terminal: typing ahead, signals,
// background jobs, slow and mute terminals, keys that look like replies, a
// closed standard output, odd program paths, dumb terminals. Most runs go
// through a shell on the pty, which saves `stty -g` before and after the run
// and reads back, as its next command line, what the user typed meanwhile.
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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

const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite
const driver::ScreenTexts kTexts = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS);
const std::string kCopyright = kTexts.banner;

struct ShellRun {
  Session session;
  std::string dir;
  bool ended = false;
  std::string before, after;  // stty -g around the run
  std::string typed;          // the shell's next line after the run
  std::string Lines() const { return ::testing::PrintToString(e2e::ScreenLines(session.screen)); }
  bool Shows(const std::string& text) const {
    for (const std::string& line : e2e::ScreenLines(session.screen)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  ~ShellRun() {
    e2e::Close(&session);
    if (!dir.empty()) {
      std::string command = "rm -rf '" + dir + "'";
      if (system(command.c_str()) != 0) {
      }
    }
  }
};

// Runs commands in bash on a fresh pty; typedBefore is in the terminal's input
// queue before the shell starts them. DOTFOLD names the executable.
void RunInShell(ShellRun* run, const std::string& commands, const std::string& typedBefore = "",
                const Launch& launch = Launch(), const std::function<void(Session*)>& prepare = nullptr) {
  char dir[] = "/tmp/dotfold-rows-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  run->dir = dir;
  std::string script = "cd '" + run->dir + "'; DOTFOLD='" DOTFOLD_BINARY "'; stty -g > before; " + commands +
                       "\nstty -g > after; IFS= read -r -t 1 line; printf '%s' \"$line\" > typed";
  ASSERT_TRUE(e2e::Start(&run->session, {"/bin/bash", "--norc", "--noprofile", "-c", script}, launch));
  if (prepare) prepare(&run->session);
  if (!typedBefore.empty()) e2e::Type(&run->session, typedBefore);
  run->ended = e2e::WaitExit(&run->session, kGenerousMs);
  run->before = e2e::ReadFile(run->dir + "/before");
  run->after = e2e::ReadFile(run->dir + "/after");
  run->typed = e2e::ReadFile(run->dir + "/typed");
}

void ExpectTerminalGivenBack(const ShellRun& run) {
  EXPECT_TRUE(run.ended) << run.Lines();
  EXPECT_FALSE(run.before.empty());
  EXPECT_EQ(run.before, run.after) << "stty -g differs after the run";
}

bool KernelTakesBytesBack() {
  std::string setting = e2e::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
  return setting.empty() || setting[0] != '0' || geteuid() == 0;
}

#define REQUIRE_TIOCSTI() \
  if (!KernelTakesBytesBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI: no type-ahead to give back"

TEST(TerminalRows, LongTypeAheadReachesTheShellWhole) {
  REQUIRE_TIOCSTI();
  std::string line = "echo";
  while (line.size() < 300) line += " word" + std::to_string(line.size());
  ShellRun run;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521", line + "\r");
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(run.typed, line);
  EXPECT_TRUE(run.Shows(kCopyright)) << run.Lines();
}

TEST(TerminalRows, TypeAheadSurvivesTerminationDuringTheWait) {
  // The terminal never answers; timeout ends the run with SIGTERM in the
  // middle of the wait, while the user types on. With --foreground the run
  // holds the terminal; without it, timeout puts it in a background group.
  REQUIRE_TIOCSTI();
  for (const char* how : {"timeout --foreground 0.1", "timeout 0.1"}) {
    SCOPED_TRACE(how);
    ShellRun run;
    bool foreground = strstr(how, "foreground") != nullptr;
    RunInShell(&run, std::string(how) + " \"$DOTFOLD\" 3232235521; echo $? > status",
               foreground ? "echo sur" : "echo survived\r", Launch(), [](Session* s) {
                 s->screen.answerQueries = false;
                 s->screen.answerAttributes = false;
                 Session* session = s;
                 s->screen.onQuery = [session] { e2e::Type(session, "vived\r"); };
               });
    ExpectTerminalGivenBack(run);
    EXPECT_EQ(run.typed, "echo survived");
    if (foreground) {
      EXPECT_EQ(e2e::ReadFile(run.dir + "/status"), "124\n");  // the signal ended the run
    } else {
      EXPECT_EQ(run.session.screen.cursorQueries, 0);  // a background run asks nothing
    }
  }
}

// Signals whose default ends the process: the terminal and the type-ahead
// come back first, and the process still dies of the signal.
class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, GivesTheTerminalAndTypeAheadBackThenEndsWithTheSignal) {
  REQUIRE_TIOCSTI();
  int signal = GetParam();
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {DOTFOLD_BINARY, "3232235521"}, Launch()));
  e2e::Type(&session, "abc\r");
  pid_t child = session.child;
  session.screen.onQuery = [child, signal] { kill(child, signal); };
  e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
  ASSERT_TRUE(end.ended);
  ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
  EXPECT_EQ(WTERMSIG(end.status), signal);
  EXPECT_TRUE(end.sameSettings);
  // ICRNL made the Enter a line feed; no byte of the replies is among them.
  EXPECT_EQ(end.pending, "abc\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         ::testing::Values(SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                           SIGRTMIN + 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = sigabbrev_np(info.param) ? sigabbrev_np(info.param) : "RT";
                           return name + std::to_string(info.param);
                         });

// A signal that the parent set to be ignored (nohup, `trap '' TERM`) stays
// ignored: claiming the signals for the terminal's sake must not make the run
// die of one that would have left it alone.
TEST(TerminalRows, SignalsTheParentIgnoresStayIgnored) {
  Session session;
  ASSERT_TRUE(e2e::Start(&session,
                         {"/bin/bash", "--norc", "--noprofile", "-c",
                          "trap '' TERM USR1 ALRM; exec '" DOTFOLD_BINARY "' 3232235521"},
                         Launch()));
  pid_t child = session.child;  // exec keeps the shell's process
  session.screen.onQuery = [child] {
    kill(child, SIGTERM);
    kill(child, SIGUSR1);
    kill(child, SIGALRM);
  };
  e2e::PumpUntil(&session, kGenerousMs, [&session] { return session.screen.cursorQueries > 0; });
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
  EXPECT_TRUE(end.sameSettings);
}

TEST(TerminalRows, SignalWhileTheRunWaitsForLateRepliesAtItsEnd) {
  // A terminal that answers nothing: the address is out, and the run waits
  // on for late replies when the signal comes. It still gives everything back.
  REQUIRE_TIOCSTI();
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {DOTFOLD_BINARY, "3232235521"}, Launch()));
  session.screen.answerQueries = false;
  session.screen.answerAttributes = false;
  e2e::Type(&session, "kept\r");
  bool waiting = e2e::PumpUntil(&session, kGenerousMs, [&session] {
    std::vector<std::string> lines = e2e::ScreenLines(session.screen);
    return !lines.empty() && lines.back() == "192.168.0.1";
  });
  kill(session.child, SIGTERM);
  e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(end.ended);
  ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
  EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(end.pending, "kept\n");
}

// A run stopped while it waits for the terminal's replies, as Ctrl+Z in an
// interactive shell, and then continued: with bg in the background, where the
// "shell" may put its line editor's settings in place and the user type to
// it; or with fg in the foreground again, after the shell had put back its own
// settings (echo and line input on) and before the terminal answers.
struct StoppedRow {
  const char* name;
  bool foreground;    // continued with fg; else with bg
  bool shellEditing;  // in the background: the shell holds the terminal in its own settings
  const char* typed;  // in the background: keys for the shell, waiting when the run goes on
  int replyDelayMs;   // -1: the terminal never answers
};

// The "shell"'s verdicts, as its exit code.
enum StoppedVerdict {
  kEndedWell = 0,
  kStoppedAgain = 99,
  kSettingsTaken = 97,
  kKeysTaken = 96,
  kRepliesLeft = 95,
};

// What waits in the terminal's input queue, read without waiting for a line.
std::string Queued(const struct termios& settings) {
  struct termios raw = settings;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  std::string queued;
  char byte;
  while (read(0, &byte, 1) == 1) queued += byte;
  return queued;
}

class StoppedAndContinued : public ::testing::TestWithParam<StoppedRow> {};

TEST_P(StoppedAndContinued, EndsByItselfAndLeavesTheShellItsTerminal) {
  const StoppedRow row = GetParam();
  if (row.typed[0] != 0) REQUIRE_TIOCSTI();
  Session session;
  Launch launch;
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [row]() -> int {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);  // the "shell" takes the terminal back
    struct termios original, editor;
    tcgetattr(0, &original);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(0, getpgrp());
      sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
      execl(DOTFOLD_BINARY, DOTFOLD_BINARY, "3232235521", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    usleep(100 * 1000);  // into the run: the terminal is slow to answer
    kill(job, SIGSTOP);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    tcsetpgrp(0, getpgrp());
    editor = original;
    if (row.foreground) {
      tcsetattr(0, TCSANOW, &original);
      tcsetpgrp(0, job);
    } else if (row.shellEditing) {
      editor.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
      editor.c_cc[VMIN] = 1;
      editor.c_cc[VTIME] = 0;
      tcsetattr(0, TCSANOW, &editor);
    }
    for (const char* key = row.typed; *key != 0; ++key) ioctl(0, TIOCSTI, key);
    kill(job, SIGCONT);
    waitpid(job, &status, WUNTRACED);
    tcsetpgrp(0, getpgrp());
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      return kStoppedAgain;
    }
    struct termios now;
    tcgetattr(0, &now);
    bool settingsKept = !row.shellEditing || e2e::SameSettings(now, editor);
    std::string queued = Queued(now);
    tcsetattr(0, TCSANOW, &now);
    if (row.shellEditing) tcsetattr(0, TCSANOW, &original);  // as before the shell's next command
    if (!settingsKept) return kSettingsTaken;
    if (row.foreground && !queued.empty()) return kRepliesLeft;
    if (!row.foreground && queued != row.typed) return kKeysTaken;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  }));
  session.screen.answerQueries = row.replyDelayMs >= 0;
  session.screen.answerAttributes = row.replyDelayMs >= 0;
  session.screen.replyDelayMs = row.replyDelayMs;
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  ASSERT_TRUE(WIFEXITED(end.status)) << "status " << end.status;
  EXPECT_EQ(WEXITSTATUS(end.status), kEndedWell);
  EXPECT_TRUE(end.sameSettings);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StoppedAndContinued,
    ::testing::Values(StoppedRow{"BackgroundTerminalLeftAsTheRunHadIt", false, false, "", -1},
                      StoppedRow{"BackgroundShellEditingAtItsPrompt", false, true, "", -1},
                      StoppedRow{"BackgroundUserTypingToTheShell", false, true, "ls", -1},
                      StoppedRow{"ForegroundAgainThenTheTerminalAnswers", true, false, "", 300}),
    [](const ::testing::TestParamInfo<StoppedRow>& info) { return info.param.name; });

TEST(TerminalRows, LateRepliesNeverReachTheShell) {
  // Both answers come after the drawing gave up waiting, but within the bound
  // the layer waits for them before it gives the terminal back.
  REQUIRE_TIOCSTI();
  ShellRun run;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521", "echo hi\r", Launch(),
             [](Session* s) { s->screen.replyDelayMs = 350; });
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(run.typed, "echo hi");
  EXPECT_TRUE(run.Shows(kCopyright)) << run.Lines();
  EXPECT_TRUE(run.Shows("192.168.0.1")) << run.Lines();
}

TEST(TerminalRows, KeyShapedLikeAReplyStaysTypeAhead) {
  // Shift+F3 (ESC[1;2R) pressed just before the terminal answers.
  REQUIRE_TIOCSTI();
  ShellRun run;
  Launch launch;
  launch.startY = 5;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521", "", launch,
             [](Session* s) { s->screen.bytesBeforeReply = "\x1b[1;2Rls\r"; });
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(run.typed, "\x1b[1;2Rls");
  EXPECT_EQ(e2e::RowText(run.session.screen, 5), kCopyright) << run.Lines();
}

TEST(TerminalRows, ClosedStandardOutputStaysClosed) {
  ShellRun run;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521 >&- 2>/dev/tty; echo $? > status", "x\r");
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(e2e::ReadFile(run.dir + "/status"), "0\n");
  EXPECT_TRUE(run.Shows(kCopyright)) << run.Lines();  // drawn through standard error
  EXPECT_FALSE(run.Shows("192.168.0.1")) << run.Lines();
}

TEST(TerminalRows, OnlyTheForegroundTypesThePing) {
  // ping is a shell function that records its arguments: nothing is sent.
  REQUIRE_TIOCSTI();
  const char kPing[] = "ping() { printf '%s\\n' \"$*\" >> pinged; }; ";
  ShellRun background;
  RunInShell(&background,
             std::string("set -m; ") + kPing + "\"$DOTFOLD\" /b 2130706433 /p & wait; set +m; " +
                 "IFS= read -r -t 1 cmd && eval \"$cmd\"");
  ExpectTerminalGivenBack(background);
  EXPECT_EQ(e2e::ReadFile(background.dir + "/pinged"), "");
  ShellRun foreground;
  RunInShell(&foreground, std::string(kPing) + "\"$DOTFOLD\" /b 2130706433 /p; IFS= read -r -t 1 cmd && eval \"$cmd\"");
  ExpectTerminalGivenBack(foreground);
  EXPECT_EQ(e2e::ReadFile(foreground.dir + "/pinged"), "127.0.0.1\n");
}

TEST(TerminalRows, KeysTypedAheadComeBeforeTheTypedPing) {
  REQUIRE_TIOCSTI();
  ShellRun run;
  RunInShell(&run,
             "ping() { printf '%s\\n' \"$*\" >> pinged; }; \"$DOTFOLD\" 2130706433 /p; "
             "for i in 1 2; do IFS= read -r -t 1 cmd && eval \"$cmd\"; done",
             "ping typed-first\r");
  ExpectTerminalGivenBack(run);
  EXPECT_EQ(e2e::ReadFile(run.dir + "/pinged"), "typed-first\n127.0.0.1\n");
  EXPECT_TRUE(run.Shows(kCopyright)) << run.Lines();
}

// Program paths that hold bytes the tool's command-line reader stops at.
class OddProgramPath : public ::testing::TestWithParam<const char*> {};

TEST_P(OddProgramPath, NeverLeaksIntoTheArguments) {
  char dir[] = "/tmp/dotfold-path-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string folder = std::string(dir) + "/" + GetParam();
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string program = folder + "/dotfold";
  ASSERT_EQ(symlink(DOTFOLD_BINARY, program.c_str()), 0);
  Session session;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = std::string(dir) + "/out";
  ASSERT_TRUE(e2e::Start(&session, {program, "/b", "3232235521"}, launch));
  bool ended = e2e::WaitExit(&session, kGenerousMs);
  std::string out = e2e::ReadFile(launch.outPath);
  std::vector<std::string> lines = e2e::ScreenLines(session.screen);
  e2e::Close(&session);
  std::string command = std::string("rm -rf '") + dir + "'";
  EXPECT_EQ(system(command.c_str()), 0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(out, "192.168.0.1\r\n");
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);  // no "Invalid IP address!"
}

INSTANTIATE_TEST_SUITE_P(Paths, OddProgramPath,
                         ::testing::Values("tab\tdir", "quote\" and space", "\"leading quote", "space dir",
                                           "ctrl\x01" "byte", "\"", "\" \""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "path" + std::to_string(info.index);
                         });

// Terminals that must not or cannot be asked: the summary as a plain stream.
struct StreamCase {
  const char* what;
  std::string term;  // empty: TERM unset
  bool answers;
  int queries;
};

class StreamTerminal : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTerminal, GetsTheSummaryAsGlyphsAndLineEnds) {
  const StreamCase& c = GetParam();
  ShellRun run;
  Launch launch;
  launch.term = c.term;
  launch.startY = 2;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521 > out", "", launch, [&c](Session* s) {
    s->screen.answerQueries = c.answers;
    s->screen.answerAttributes = c.answers;
  });
  ExpectTerminalGivenBack(run);
  const e2e::Screen& screen = run.session.screen;
  EXPECT_EQ(screen.cursorQueries, c.queries);
  EXPECT_EQ(screen.escapes, 2 * c.queries) << "no sequence but the query's two";
  EXPECT_EQ(e2e::RowText(screen, 2), kCopyright) << run.Lines();
  EXPECT_EQ(e2e::RowText(screen, 3), kTexts.version);
  EXPECT_EQ(e2e::RowText(screen, 4), kTexts.hint);
  EXPECT_EQ(screen.y, 5);  // the shell's prompt would start on a fresh line
  EXPECT_EQ(screen.x, 0);
  EXPECT_EQ(e2e::ReadFile(run.dir + "/out"), "192.168.0.1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTerminal,
                         ::testing::Values(StreamCase{"dumb", "dumb", true, 0}, StreamCase{"unset", "", true, 0},
                                           StreamCase{"mute", "xterm", false, 1}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.what; });

}  // namespace
