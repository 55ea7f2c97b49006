// The native dotfold as a user meets it in a terminal: keys typed and edited
// while it runs, a terminal that sends bytes of its own, Ctrl+C, Ctrl+\ and
// Ctrl+Z, background jobs and tostop, a password prompt in the same pipeline,
// signals from outside, a file-size and a stack limit, setsid, odd program
// paths. Whatever happens, the terminal's settings (stty -g) are the same
// before and after, the shell reads next exactly what the user typed, and no
// escape sequence reaches the terminal.
//
// A run that must be caught in the middle is caught as a user catches one:
// the terminal's output is paused (as with Ctrl+S), so that the run waits in
// its first write until output goes on.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/cases.h"
#include "driver/run.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;
using e2e::Stream;

const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite
const driver::ScreenTexts kTexts = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS);
const std::string kCopyright = kTexts.banner;

std::string Lines(const Session& session) { return ::testing::PrintToString(e2e::ScreenLines(session.screen)); }

bool Shows(const Session& session, const std::string& text) {
  for (const std::string& line : e2e::ScreenLines(session.screen)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// --- Runs inside bash ---------------------------------------------------------

// What a row does while the run waits in its first write (output paused).
struct WhileItWaits {
  std::string terminalSends;  // the terminal's own bytes, unprompted
  std::string userTypes;
};

struct ShellRun {
  Session session;
  e2e::TempFolder folder{"rows"};
  bool ended = false;
  std::string before, after;  // stty -g around the run
  std::string typed;          // the shell's next line after the run
  std::string more;           // a line after that one: none
  ~ShellRun() { e2e::Close(&session); }
};

// Runs commands in bash on a fresh pty; DOTFOLD names the executable. With
// `during`, output is paused before the shell starts, the bytes go in once
// dotfold waits in its write, and output goes on.
void RunInShell(ShellRun* run, const std::string& commands, const WhileItWaits* during = nullptr,
                const std::string& typedBefore = "") {
  ASSERT_FALSE(run->folder.path.empty());
  Launch launch;
  launch.outputPaused = during != nullptr;
  std::string script = "cd '" + run->folder.path + "'; DOTFOLD='" DOTFOLD_BINARY "'; stty -g > before; " +
                       commands + "\nstty -g > after; IFS= read -r -t 2 line; printf '%s' \"$line\" > typed; "
                       "IFS= read -r -t 0.3 line; printf '%s' \"$line\" > more";
  ASSERT_TRUE(e2e::Start(&run->session, {"/bin/bash", "--norc", "--noprofile", "-c", script}, launch));
  if (!typedBefore.empty()) e2e::Type(&run->session, typedBefore);
  if (during != nullptr) {
    EXPECT_GT(e2e::WaitForBlockedWriter(&run->session, "dotfold", kGenerousMs), 0) << "dotfold never wrote";
    e2e::Type(&run->session, during->terminalSends);
    e2e::Type(&run->session, during->userTypes);
    EXPECT_TRUE(e2e::WaitForTypedLine(&run->session, kGenerousMs));
    e2e::ResumeOutput(&run->session);
  }
  run->ended = e2e::WaitExit(&run->session, kGenerousMs);
  run->before = run->folder.Read("before");
  run->after = run->folder.Read("after");
  run->typed = run->folder.Read("typed");
  run->more = run->folder.Read("more");
}

// With mayDie, what the run's death prints (a sanitizer's report) is not
// the layer's output, and may hold escape sequences.
void ExpectTerminalAsItWas(const ShellRun& run, bool mayDie = false) {
  EXPECT_TRUE(run.ended) << Lines(run.session);
  EXPECT_FALSE(run.before.empty());
  EXPECT_EQ(run.before, run.after) << "stty -g differs after the run";
  if (!mayDie) {
    EXPECT_EQ(run.session.screen.escapes, 0) << "an escape sequence reached the terminal";
  }
  EXPECT_EQ(run.more, "") << "a line more than was typed";
}

// Bytes typed by the user, or sent by the terminal on its own, while the run
// is under way: the shell reads exactly them next, edited as the terminal's
// line editing edits them, in the order they came.
struct TypedRow {
  const char* what;
  std::string typedBefore;  // in the input queue before the shell starts
  WhileItWaits during;
  std::string shellReads;
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const TypedRow& row, std::ostream* out) { *out << row.what; }

class TypedDuringTheRun : public ::testing::TestWithParam<TypedRow> {};

TEST_P(TypedDuringTheRun, ReachesTheShellAsTyped) {
  const TypedRow& row = GetParam();
  ShellRun run;
  RunInShell(&run, "\"$DOTFOLD\" 3232235521", &row.during, row.typedBefore);
  ExpectTerminalAsItWas(run);
  EXPECT_EQ(run.typed, row.shellReads);
  EXPECT_TRUE(Shows(run.session, kCopyright)) << Lines(run.session);
  EXPECT_TRUE(Shows(run.session, "192.168.0.1")) << Lines(run.session);
}

const std::string kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";  // 35 bytes

INSTANTIATE_TEST_SUITE_P(
    Rows, TypedDuringTheRun,
    ::testing::Values(
        TypedRow{"an xterm's attributes answer", "", {kXtermAttributes, "\r"}, kXtermAttributes},
        TypedRow{"a Windows Terminal's shorter answer",
                 "",
                 {"\x1b[?61;6;7;14;21;22;23;24;28;32;42c", "\r"},
                 "\x1b[?61;6;7;14;21;22;23;24;28;32;42c"},
        TypedRow{"a cursor report late over a slow link", "", {"\x1b[24;1R", "\r"}, "\x1b[24;1R"},
        TypedRow{"both answers, twice, in 8-bit form", "", {"\x9b" "5;1R\x9b?62c\x9b" "5;1R\x9b?62c", "\r"},
                 "\x9b" "5;1R\x9b?62c\x9b" "5;1R\x9b?62c"},
        TypedRow{"nonsense", "", {"\x1b[?;;c\x1b[R\x1b]", "\r"}, "\x1b[?;;c\x1b[R\x1b]"},
        TypedRow{"abX, Backspace, c, Enter", "", {"", "abX\x7f" "c\r"}, "abc"},
        TypedRow{"one key before the run and one during it", "A", {"", "B\r"}, "AB"},
        TypedRow{"a line of three hundred bytes", "", {"", std::string(300, 'w') + "\r"}, std::string(300, 'w')}),
    [](const ::testing::TestParamInfo<TypedRow>& info) { return e2e::TestName(info.param.what); });

// Runs of dotfold in the shell that end with exit code 0 whatever stands
// around them; the shell reads next what was typed before the run.
struct EndsWellRow {
  const char* what;
  std::string commands;  // they write dotfold's exit code to `status`
  const char* status = "0\n";  // NULL: any end, as for any program
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const EndsWellRow& row, std::ostream* out) { *out << row.what; }

class EndsWell : public ::testing::TestWithParam<EndsWellRow> {};

TEST_P(EndsWell, WithZeroAndTheTerminalAsItWas) {
  const EndsWellRow& row = GetParam();
  ShellRun run;
  RunInShell(&run, row.commands, nullptr, "echo next\r");
  ExpectTerminalAsItWas(run, row.status == nullptr);
  EXPECT_EQ(run.typed, "echo next");
  if (row.status != nullptr) {
    EXPECT_EQ(run.folder.Read("status"), row.status);
    EXPECT_TRUE(Shows(run.session, kCopyright)) << Lines(run.session);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndsWell,
    ::testing::Values(
        // SIGXFSZ is blocked: the write fails with EFBIG and is dropped.
        EndsWellRow{"a file-size limit of 0", "(ulimit -f 0; \"$DOTFOLD\" 3232235521 > out); echo $? > status; "
                    "[ -s out ] && echo leaked >> status"},
        EndsWellRow{"a stack limit of 32 KiB", "(ulimit -s 32; exec \"$DOTFOLD\" 3232235521); echo $? > status"},
        // Too small even for /bin/true to start: the run may die, as any
        // program would, and the terminal is still as it was.
        EndsWellRow{"a stack limit of 12 KiB", "(ulimit -s 12; exec \"$DOTFOLD\" 3232235521); echo $? > status", nullptr},
        EndsWellRow{"a closed standard output", "\"$DOTFOLD\" 3232235521 >&-; echo $? > status"},
        EndsWellRow{"standard output on /dev/full", "\"$DOTFOLD\" 3232235521 > /dev/full; echo $? > status"},
        EndsWellRow{"a reader that went away", "\"$DOTFOLD\" 3232235521 | true; echo ${PIPESTATUS[0]} > status"},
        // No controlling terminal: nothing is typed into this one, even by root.
        EndsWellRow{"a ping from another session (setsid)", "setsid -w \"$DOTFOLD\" 2130706433 /p; echo $? > status"},
        EndsWellRow{"TERM unset", "env -u TERM \"$DOTFOLD\" 3232235521; echo $? > status"},
        EndsWellRow{"TERM=dumb", "TERM=dumb \"$DOTFOLD\" 3232235521; echo $? > status"}),
    [](const ::testing::TestParamInfo<EndsWellRow>& info) { return e2e::TestName(info.param.what); });

bool KernelTakesTypedKeys() {
  std::string setting = e2e::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
  return setting.empty() || setting[0] != '0' || geteuid() == 0;
}

TEST(TerminalRows, KeysTypedAheadComeBeforeTheTypedPing) {
  // ping is a shell function that records its arguments: nothing is sent.
  if (!KernelTakesTypedKeys()) GTEST_SKIP() << "dev.tty.legacy_tiocsti is 0: the kernel refuses TIOCSTI";
  ShellRun run;
  RunInShell(&run,
             "ping() { printf '%s\\n' \"$*\" >> pinged; }; \"$DOTFOLD\" 2130706433 /p; "
             "for i in 1 2; do IFS= read -r -t 1 cmd && eval \"$cmd\"; done",
             nullptr, "ping typed-first\r");
  ExpectTerminalAsItWas(run);
  EXPECT_EQ(run.folder.Read("pinged"), "typed-first\n127.0.0.1\n");
  EXPECT_EQ(run.typed, "");
}

TEST(TerminalRows, NoArgumentCanTurnIntoAnOption) {
  // `dotfold /b "$v"` with a value that holds a quote and " /p": it stays one
  // argument, so no ping is typed, and nothing else is either.
  ShellRun run;
  RunInShell(&run, "v='2130706433\" /p'; \"$DOTFOLD\" /b \"$v\" > out; echo $? > status");
  ExpectTerminalAsItWas(run);
  EXPECT_EQ(run.folder.Read("status"), "0\n");
  EXPECT_EQ(run.typed, "");
  // The console reads the one argument as the command line says it.
  driver::Outcome console = driver::RunWithStdOutRedirected("/b \"2130706433' /p\"");
  EXPECT_EQ(console.typed, "");
  EXPECT_EQ(run.folder.Read("out"), console.stdOut);
}

TEST(TerminalRows, PasswordPromptInThePipelineGetsExactlyWhatWasTyped) {
  // As `dotfold 3232235521 | sudo tee f`: the reader turns echo off and reads
  // the terminal while dotfold, started later, draws on it. Half the password
  // is typed before dotfold runs, half after.
  ShellRun run;
  const std::string reader =
      "{ stty -echo < /dev/tty; printf 'Password: ' > /dev/tty; IFS= read -r pw < /dev/tty; stty < /dev/tty > during; "
      "stty echo < /dev/tty; printf '%s' \"$pw\" > pw; cat > piped; }";
  std::string commands = "{ while [ ! -e go ]; do sleep 0.01; done; \"$DOTFOLD\" 3232235521; } | " + reader;
  std::string script = "cd '" + run.folder.path + "'; DOTFOLD='" DOTFOLD_BINARY "'; stty -g > before; " +
                       commands + "; stty -g > after";
  ASSERT_TRUE(e2e::Start(&run.session, {"/bin/bash", "--norc", "--noprofile", "-c", script}, Launch()));
  ASSERT_TRUE(e2e::PumpUntil(&run.session, kGenerousMs, [&run] { return Shows(run.session, "Password:"); }));
  e2e::Type(&run.session, "s3c");
  FILE* go = fopen((run.folder.path + "/go").c_str(), "w");
  ASSERT_NE(go, nullptr);
  fclose(go);
  ASSERT_TRUE(e2e::PumpUntil(&run.session, kGenerousMs, [&run] { return Shows(run.session, kTexts.hint); }))
      << Lines(run.session);
  e2e::Type(&run.session, "ret\r");
  run.ended = e2e::WaitExit(&run.session, kGenerousMs);
  run.before = run.folder.Read("before");
  run.after = run.folder.Read("after");
  ExpectTerminalAsItWas(run);
  EXPECT_EQ(run.folder.Read("pw"), "s3cret");
  EXPECT_NE(run.folder.Read("during").find("-echo"), std::string::npos) << "echo came back while it read";
  EXPECT_EQ(run.session.screen.received.find("s3c"), std::string::npos) << "the password showed";
  EXPECT_EQ(run.session.screen.received.find("ret"), std::string::npos) << "the password showed";
  EXPECT_EQ(run.folder.Read("piped"), "192.168.0.1\r\n");
}

// --- Runs under a small job-control shell ---------------------------------------
// The "shell" is the session leader on the pty; dotfold runs as a job in a
// process group of its own, in the foreground or in the background, as an
// interactive shell runs it. A job stopped once is continued in the
// foreground; stopped a second time, it is killed.

struct JobRow {
  const char* what;
  std::vector<std::string> args;
  bool foreground;
  bool tostop;          // stty tostop for the run
  std::string key;      // typed while the run waits in its first write ("": nothing typed)
  int stoppedBy;        // the signal the job stops by first, 0 for none
  std::string pending;  // what waits in the terminal's input queue afterwards
  int endedBy = 0;      // the signal the job ends by, its work done; 0: it exits with 0
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const JobRow& row, std::ostream* out) { *out << row.what; }

// The job's end as "stopped <signal> exit <code>" (or "killed <signal>").
int JobShell(const JobRow& row, const std::string& report) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);  // the shell hands the terminal about
  struct termios original;
  tcgetattr(0, &original);
  if (row.tostop) {
    struct termios stopping = original;
    stopping.c_lflag |= TOSTOP;
    tcsetattr(0, TCSANOW, &stopping);
  }
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    if (row.foreground) tcsetpgrp(0, getpgrp());
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    std::vector<std::string> words = {DOTFOLD_BINARY};
    words.insert(words.end(), row.args.begin(), row.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(job, job);
  if (row.foreground) tcsetpgrp(0, job);
  int status = 0, stoppedBy = 0;
  waitpid(job, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    stoppedBy = WSTOPSIG(status);
    tcsetpgrp(0, job);
    kill(job, SIGCONT);
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
    }
  }
  tcsetpgrp(0, getpgrp());
  tcsetattr(0, TCSANOW, &original);
  std::string end = "stopped " + std::to_string(stoppedBy) +
                    (WIFEXITED(status) ? " exit " + std::to_string(WEXITSTATUS(status))
                                       : " killed " + std::to_string(WTERMSIG(status)));
  FILE* file = fopen(report.c_str(), "w");
  if (file == nullptr) return 1;
  fputs(end.c_str(), file);
  fclose(file);
  return 0;
}

class JobControl : public ::testing::TestWithParam<JobRow> {};

TEST_P(JobControl, TheRunActsAsAnyProgramAndTheTerminalStaysTheShells) {
  const JobRow& row = GetParam();
  e2e::TempFolder folder{"rows"};
  std::string report = folder.path + "/report";
  Session session;
  Launch launch;
  launch.outputPaused = !row.key.empty();
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&row, &report] { return JobShell(row, report); }));
  if (!row.key.empty()) {
    EXPECT_GT(e2e::WaitForBlockedWriter(&session, "dotfold", kGenerousMs), 0) << "dotfold never wrote";
    e2e::Type(&session, "abc" + row.key + "ls\r");
    EXPECT_TRUE(e2e::WaitForTypedLine(&session, kGenerousMs));
    e2e::ResumeOutput(&session);
  }
  e2e::Ending end = e2e::Finish(&session, kGenerousMs, 300);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(session.screen.escapes, 0);
  EXPECT_EQ(e2e::ReadFile(report), "stopped " + std::to_string(row.stoppedBy) +
                                       (row.endedBy == 0 ? " exit 0" : " killed " + std::to_string(row.endedBy)));
  EXPECT_EQ(end.pending, row.pending);
  EXPECT_TRUE(Shows(session, kCopyright)) << Lines(session);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JobControl,
    ::testing::Values(
        // The signal keys stay signals: the console handler takes Ctrl+C and
        // Ctrl+\ and the run goes on (after Ctrl+C it then ends by SIGINT),
        // Ctrl+Z stops the run; each drops the line typed before it, as the
        // terminal does, and none of them is ever a byte for the shell.
        JobRow{"Ctrl+C", {"3232235521"}, true, false, "\x03", 0, "ls\n", SIGINT},
        JobRow{"Ctrl+backslash", {"3232235521"}, true, false, "\x1c", 0, "ls\n"},
        JobRow{"Ctrl+Z", {"3232235521"}, true, false, "\x1a", SIGTSTP, "ls\n"},
        // In the background the run writes as any program does; with tostop
        // the kernel stops it at its first write, and fg lets it finish.
        JobRow{"in the background", {"3232235521"}, false, false, "", 0, ""},
        JobRow{"in the background with tostop", {"3232235521"}, false, true, "", SIGTTOU, ""},
        // From the background nothing is typed: the keys would go to whatever
        // the user runs meanwhile.
        JobRow{"a ping in the background", {"2130706433", "/p"}, false, false, "", 0, ""}),
    [](const ::testing::TestParamInfo<JobRow>& info) { return e2e::TestName(info.param.what); });

TEST(TerminalRows, CtrlZUnderAnInteractiveDashThenFg) {
  // dash's own job control: the run stops at Ctrl+Z in the middle of its
  // first write, dash takes the terminal back, and fg lets the run finish.
  e2e::TempFolder folder{"rows"};
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {"/usr/bin/env", "PS1=$ ", "/bin/dash", "-i"}, Launch()));
  auto prompts = [&session](size_t count) {
    return e2e::PumpUntil(&session, kGenerousMs, [&session, count] {
      size_t seen = 0;
      for (size_t at = session.screen.received.find("$ "); at != std::string::npos;
           at = session.screen.received.find("$ ", at + 1)) {
        ++seen;
      }
      return seen >= count;
    });
  };
  ASSERT_TRUE(prompts(1)) << Lines(session);
  e2e::PauseOutput(&session);
  e2e::Type(&session, std::string("'") + DOTFOLD_BINARY + "' 3232235521\r");
  pid_t run = e2e::WaitForBlockedWriter(&session, "dotfold", kGenerousMs);
  ASSERT_GT(run, 0);
  e2e::Type(&session, "\x1a");
  EXPECT_TRUE(e2e::PumpUntil(&session, kGenerousMs, [run] { return e2e::ProcessState(run) == 'T'; }));
  e2e::ResumeOutput(&session);
  ASSERT_TRUE(prompts(2)) << Lines(session);
  e2e::Type(&session, "fg\r");
  e2e::Type(&session, "echo status=$?\r");
  EXPECT_TRUE(e2e::PumpUntil(&session, kGenerousMs, [&session] { return Shows(session, "status=0"); }))
      << Lines(session);
  e2e::Type(&session, "exit\r");
  e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(end.pending, "");
  EXPECT_EQ(session.screen.escapes, 0);
  EXPECT_TRUE(Shows(session, kCopyright)) << Lines(session);
  EXPECT_TRUE(Shows(session, "192.168.0.1")) << Lines(session);
}

// --- Signals from outside ------------------------------------------------------

// A signal whose default ends the process ends the run at once, even while it
// waits in a write, and the terminal is as it was: nothing was changed.
class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, EndsTheRunAndLeavesTheTerminalAsItWas) {
  int signal = GetParam();
  Session session;
  Launch launch;
  launch.outputPaused = true;
  ASSERT_TRUE(e2e::Start(&session, {DOTFOLD_BINARY, "3232235521"}, launch));
  e2e::Type(&session, "abc\r");
  pid_t run = e2e::WaitForBlockedWriter(&session, "dotfold", kGenerousMs);
  ASSERT_GT(run, 0);
  kill(run, signal);
  e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
  ASSERT_TRUE(end.ended);
  ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
  EXPECT_EQ(WTERMSIG(end.status), signal);
  EXPECT_TRUE(end.sameSettings);
  EXPECT_EQ(end.pending, "abc\n");  // ICRNL made the Enter a line feed
}

// 32 and 33 are the real-time signals that C libraries keep for themselves,
// 34 the first that glibc hands out; none of them is claimed.
INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::Values(SIGTERM, SIGUSR1, SIGALRM, 32, 33, 34),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "signal" + std::to_string(info.param);
                         });

// A signal that the parent set to be ignored (nohup, `trap '' HUP`) stays
// ignored, the console's own signals too.
TEST(TerminalRows, SignalsTheParentIgnoresStayIgnored) {
  Session session;
  Launch launch;
  launch.outputPaused = true;
  ASSERT_TRUE(e2e::Start(&session,
                         {"/bin/bash", "--norc", "--noprofile", "-c",
                          "trap '' TERM HUP INT; exec '" DOTFOLD_BINARY "' 3232235521"},
                         launch));
  pid_t run = e2e::WaitForBlockedWriter(&session, "dotfold", kGenerousMs);
  ASSERT_GT(run, 0);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) kill(run, signal);
  e2e::ResumeOutput(&session);
  e2e::Ending end = e2e::Finish(&session, kGenerousMs);
  ASSERT_TRUE(end.ended);
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
  EXPECT_TRUE(end.sameSettings);
}

// --- Program paths -------------------------------------------------------------

// Program paths that hold bytes the tool's command-line reader stops at.
class OddProgramPath : public ::testing::TestWithParam<const char*> {};

TEST_P(OddProgramPath, NeverLeaksIntoTheArguments) {
  e2e::TempFolder folder{"rows"};
  std::string dir = folder.path + "/" + GetParam();
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string program = dir + "/dotfold";
  ASSERT_EQ(symlink(DOTFOLD_BINARY, program.c_str()), 0);
  Session session;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = folder.path + "/out";
  ASSERT_TRUE(e2e::Start(&session, {program, "/b", "3232235521"}, launch));
  bool ended = e2e::WaitExit(&session, kGenerousMs);
  std::vector<std::string> lines = e2e::ScreenLines(session.screen);
  e2e::Close(&session);
  ASSERT_TRUE(ended);
  EXPECT_EQ(e2e::ReadFile(launch.outPath), "192.168.0.1\r\n");
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);  // no "Invalid IP address!"
}

INSTANTIATE_TEST_SUITE_P(Paths, OddProgramPath,
                         ::testing::Values("tab\tdir", "quote\" and space", "\"leading quote", "space dir",
                                           "ctrl\x01" "byte", "\"", "\" \"", "quote\"inside"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "path" + std::to_string(info.index);
                         });

}  // namespace
