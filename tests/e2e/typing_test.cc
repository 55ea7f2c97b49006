// The /p instant of the native dotfold as users meet it on a shared terminal:
// many runs typing at once, odd stty special characters, signals sent while
// it types, a pty master on standard input, the program that takes the typed
// line, and Ctrl+C in a loop under bash and dash. The typed command is always
// "ping 127.0.0.1", run by a shell function that records its arguments:
// nothing is ever sent anywhere.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;

const int kGenerousMs = 20000;  // only so that a broken run cannot hang the suite
const std::string kDotfold = DOTFOLD_BINARY;

bool KernelTakesTypedKeys() {
  std::string setting = e2e::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
  return setting.empty() || setting[0] != '0' || geteuid() == 0;
}

#define REQUIRE_TYPED_KEYS()                                                                       \
  if (!KernelTakesTypedKeys()) GTEST_SKIP() << "dev.tty.legacy_tiocsti is 0: the kernel refuses TIOCSTI"

std::string Lines(const Session& session) { return ::testing::PrintToString(e2e::ScreenLines(session.screen)); }

// A shell function that records each ping: what the typed command ran.
std::string RecordingPing(const e2e::TempFolder& folder) {
  return "ping() { printf '%s\\n' \"$*\" >> '" + folder.File("pinged") + "'; }";
}

// --- Many runs at once ---------------------------------------------------------

TEST(TypingTogether, AHundredRunsReleasedAtOnceEachTypeAWholeLine) {
  // One foreground job of a script: a hundred runs wait on a FIFO and start
  // at the same moment; then the script reads back every line typed. Each
  // run types its line whole, before or after every other run's.
  REQUIRE_TYPED_KEYS();
  e2e::TempFolder folder{"typing"};
  std::string script = "cd '" + folder.path + "'; exec 3<&0; mkfifo gate; stty -g > before; "
                       "for i in $(seq 100); do { : < gate; '" + kDotfold + "' /b /p 2130706433 <&3; } & done; "
                       "sleep 0.5; exec 4> gate; exec 4>&-; wait; stty -g > after; "
                       "while IFS= read -r -t 2 line; do printf '%s\\n' \"$line\" >> typed; done";
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {"/bin/bash", "--norc", "--noprofile", "-c", script}, Launch()));
  ASSERT_TRUE(e2e::WaitExit(&session, 60000)) << Lines(session);
  e2e::Close(&session);
  std::string typed = folder.Read("typed");
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "ping 127.0.0.1\n";
  EXPECT_EQ(typed, expected);
  EXPECT_EQ(folder.Read("before"), folder.Read("after"));
  EXPECT_FALSE(folder.Read("before").empty());
}

// --- The terminal's special characters -------------------------------------------

// An interactive shell on a fresh pty, driven as a user drives it.
struct Interactive {
  Session session;
  size_t prompts = 0;  // prompts seen so far
  ~Interactive() { e2e::Close(&session); }

  bool Start(const std::vector<std::string>& shell) {
    std::vector<std::string> argv = {"/usr/bin/env", "PS1=$ "};
    argv.insert(argv.end(), shell.begin(), shell.end());
    return e2e::Start(&session, argv, Launch()) && NextPrompt();
  }
  size_t PromptsShown() const {
    size_t seen = 0;
    const std::string& got = session.screen.received;
    for (size_t at = got.find("$ "); at != std::string::npos; at = got.find("$ ", at + 1)) ++seen;
    return seen;
  }
  // Waits for one prompt more than before.
  bool NextPrompt(int timeoutMs = kGenerousMs) {
    size_t want = prompts + 1;
    bool shown = e2e::PumpUntil(&session, timeoutMs, [this, want] { return PromptsShown() >= want; });
    prompts = PromptsShown();
    return shown;
  }
  // Types a line and waits for the prompt after it.
  bool Line(const std::string& line) {
    e2e::Type(&session, line + "\r");
    return NextPrompt();
  }
};

struct SpecialRow {
  const char* what;
  const char* setting;  // stty arguments: a special character set to a byte of "ping 127.0.0.1"
  int index;            // its place in c_cc
  char value;
};

// The special characters that bash's line editor takes from stty as its own
// editing keys (readline's bind-tty-special-chars): bash acts on them itself
// when it reads the line, as on the same keys from the keyboard, so under
// bash they are no rows here.
bool LineEditorKey(const SpecialRow& row) {
  return row.index == VERASE || row.index == VKILL || row.index == VWERASE || row.index == VLNEXT;
}

struct SpecialCase {
  SpecialRow row;
  const char* shell;
};
void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.row.what << " under " << c.shell; }

class TypedUnderSpecialCharacters : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(TypedUnderSpecialCharacters, ReachTheShellAsWritten) {
  REQUIRE_TYPED_KEYS();
  const SpecialCase& c = GetParam();
  bool bash = std::string(c.shell) == "bash";
  e2e::TempFolder folder{"typing"};
  Interactive shell;
  std::vector<std::string> argv = {"/bin/dash", "-i"};
  if (bash) argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  ASSERT_TRUE(shell.Start(argv)) << Lines(shell.session);
  // Every byte that the special character is set to is typed before it is set.
  ASSERT_TRUE(shell.Line(RecordingPing(folder) + "; d='" + kDotfold + "'; a=2130706433"));
  ASSERT_TRUE(shell.Line(std::string("stty ") + c.row.setting));
  struct termios set;
  ASSERT_EQ(tcgetattr(shell.session.slave, &set), 0);
  ASSERT_EQ(set.c_cc[c.row.index], c.row.value) << "stty did not set it";
  e2e::Type(&shell.session, "\"$d\" /b /P \"$a\"\r");
  bool ran = e2e::PumpUntil(&shell.session, kGenerousMs, [&folder] { return !folder.Read("pinged").empty(); });
  e2e::Pump(&shell.session, 200);
  EXPECT_TRUE(ran) << Lines(shell.session);
  EXPECT_EQ(folder.Read("pinged"), "127.0.0.1\n") << Lines(shell.session);
  // The special character is the terminal's again, and echo is on.
  struct termios after;
  ASSERT_EQ(tcgetattr(shell.session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(set, after));
}

const SpecialRow kSpecialRows[] = {
    {"end of file 2", "eof 2", VEOF, '2'},
    {"erase 0", "erase 0", VERASE, '0'},
    {"word erase 7", "werase 7", VWERASE, '7'},
    {"kill dot", "kill .", VKILL, '.'},
    {"literal next p", "lnext p", VLNEXT, 'p'},
    {"suspend 2", "susp 2", VSUSP, '2'},
    {"interrupt 1", "intr 1", VINTR, '1'},
    {"quit i", "quit i", VQUIT, 'i'},
    // (reprint acts only with echo on, which the instant turns off)
    {"reprint n", "rprnt n", VREPRINT, 'n'},
    {"stop 7, with flow control", "ixon stop 7", VSTOP, '7'},
    {"start 1, with flow control", "ixon start 1", VSTART, '1'},
};

std::vector<SpecialCase> SpecialCases() {
  std::vector<SpecialCase> cases;
  for (const char* shell : {"dash", "bash"}) {
    for (const SpecialRow& row : kSpecialRows) {
      if (std::string(shell) == "dash" || !LineEditorKey(row)) cases.push_back({row, shell});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, TypedUnderSpecialCharacters, ::testing::ValuesIn(SpecialCases()),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) {
                           return e2e::TestName(info.param.row.what) + "_" + info.param.shell;
                         });

TEST(TypingShown, ACanonicalReaderRunsTheTypedCommandWithoutShowingIt) {
  // dash reads its line from the terminal's own line editing: the keys went
  // in with echo off, and nothing shows them, though the command runs.
  REQUIRE_TYPED_KEYS();
  e2e::TempFolder folder{"typing"};
  Interactive shell;
  ASSERT_TRUE(shell.Start({"/bin/dash", "-i"})) << Lines(shell.session);
  ASSERT_TRUE(shell.Line(RecordingPing(folder)));
  e2e::Type(&shell.session, "'" + kDotfold + "' /b /p 2130706433\r");
  ASSERT_TRUE(e2e::PumpUntil(&shell.session, kGenerousMs, [&folder] { return !folder.Read("pinged").empty(); }))
      << Lines(shell.session);
  e2e::Pump(&shell.session, 200);
  EXPECT_EQ(folder.Read("pinged"), "127.0.0.1\n");
  EXPECT_EQ(shell.session.screen.received.find("ping 127.0.0.1"), std::string::npos) << Lines(shell.session);
}

// --- Signals while it types ---------------------------------------------------------

// A process that holds the typing lock of the session's terminal until it is
// let go: a write lock on the terminal's byte of /dev/tty, which every run
// takes for the instant it types. It is a session of its own on a second
// terminal, since only a process with a controlling terminal may open
// /dev/tty (the one file, whichever terminal it stands for, that runs lock).
struct LockHolder {
  pid_t pid = -1;
  int release = -1;  // closing it lets go
};

bool HoldTypingLock(const Session& session, LockHolder* holder) {
  struct stat terminal;
  int ready[2], release[2];
  if (fstat(session.slave, &terminal) != 0 || pipe(ready) != 0 || pipe(release) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    int master = -1, slave = -1;
    char held = 'n';
    if (setsid() >= 0 && openpty(&master, &slave, nullptr, nullptr, nullptr) == 0 && ioctl(slave, TIOCSCTTY, 0) == 0) {
      int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = static_cast<off_t>(terminal.st_rdev);
      lock.l_len = 1;
      if (tty >= 0 && fcntl(tty, F_SETLK, &lock) == 0) held = 'y';
    }
    if (write(ready[1], &held, 1) != 1) _exit(1);
    char gone;
    while (read(release[0], &gone, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char held = 'n';
  bool ok = read(ready[0], &held, 1) == 1 && held == 'y';
  close(ready[0]);
  holder->pid = pid;
  holder->release = release[1];
  return ok;
}

void LetGo(LockHolder* holder) {
  close(holder->release);
  waitpid(holder->pid, nullptr, 0);
}

// Whether the process holds back every signal that can be held (its SigBlk
// all ones but SIGKILL and SIGSTOP, which the kernel never blocks): the run
// is inside the instant.
bool HoldsEverySignal(pid_t pid) {
  std::string status = e2e::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigBlk:\t");
  if (at == std::string::npos) return false;
  uint64_t mask = strtoull(status.c_str() + at + 8, nullptr, 16);
  uint64_t unblockable = (uint64_t{1} << (SIGKILL - 1)) | (uint64_t{1} << (SIGSTOP - 1));
  return mask == ~unblockable;
}

TEST(TypingHeld, ASignalTheCLibraryReservesWaitsForTheInstantToEnd) {
  // 32 and 33 are the signals that glibc and musl keep for themselves, 34
  // glibc's too; their default ends a program. Each is sent while the run is
  // inside the instant, held there by another holder of the typing lock: it
  // waits until the line is typed and the settings are back, then ends the
  // run. A shell waits for a line before it becomes the run, so that the
  // lock is taken first.
  REQUIRE_TYPED_KEYS();
  for (int signal : {32, 33, 34}) {
    std::string what = "signal " + std::to_string(signal);
    Session session;
    ASSERT_TRUE(e2e::Start(&session, {"/bin/sh", "-c", "read go; exec \"$0\" /b 2130706433 /p", kDotfold}, Launch()))
        << what;
    LockHolder holder;
    ASSERT_TRUE(HoldTypingLock(session, &holder)) << what << ": the test could not take the typing lock itself";
    e2e::Type(&session, "\n");
    bool inside = e2e::PumpUntil(&session, kGenerousMs, [&session] { return HoldsEverySignal(session.child); });
    EXPECT_TRUE(inside) << what << ": the run never held every signal back while it waited for the lock";
    kill(session.child, signal);
    e2e::Pump(&session, 20);
    EXPECT_FALSE(session.exited) << what << ": the signal acted inside the instant";
    LetGo(&holder);
    e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
    ASSERT_TRUE(end.ended) << what;
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal) << what << ": status " << end.status;
    EXPECT_TRUE(end.sameSettings) << what << ": the settings were not put back before the signal acted";
    EXPECT_EQ(end.pending, "ping 127.0.0.1\n") << what;
  }
}

TEST(TypingHeld, SignalsTheCLibraryReservesAtAnyMomentLeaveTheSettingsAsTheyWere) {
  // The same signals at every moment around the end of a run that typed (its
  // output paused and resumed just before): whenever each comes, the run ends
  // with the settings as they were and the line typed whole or not at all.
  REQUIRE_TYPED_KEYS();
  for (int signal : {32, 33, 34}) {
    for (int delayUs = 0; delayUs < 1200; delayUs += 40) {
      Session session;
      Launch launch;
      launch.outputPaused = true;
      ASSERT_TRUE(e2e::Start(&session, {kDotfold, "2130706433", "/p"}, launch));
      pid_t run = e2e::WaitForBlockedWriter(&session, "dotfold", kGenerousMs);
      ASSERT_GT(run, 0);
      e2e::ResumeOutput(&session);
      struct timespec pause = {0, delayUs * 1000L};
      nanosleep(&pause, nullptr);
      kill(run, signal);
      e2e::Ending end = e2e::Finish(&session, kGenerousMs, 200);
      std::string what = "signal " + std::to_string(signal) + " after " + std::to_string(delayUs) + " us";
      ASSERT_TRUE(end.ended) << what;
      EXPECT_TRUE(end.sameSettings) << what;
      EXPECT_TRUE(end.pending == "" || end.pending == "ping 127.0.0.1\n") << what << ": " << end.pending;
      if (WIFSIGNALED(end.status)) {
        EXPECT_EQ(WTERMSIG(end.status), signal) << what;
      } else {
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << what << ": status " << end.status;
      }
    }
  }
}

// --- Not the controlling terminal's slave ---------------------------------------------

TEST(TypingWhere, APtyMasterOnStandardInputGetsNothing) {
  // As root (who may push into any terminal): standard input is the master
  // side of the run's own controlling terminal, whose tcgetpgrp answers for
  // the slave. Nothing is typed: neither into the slave's input nor, as
  // program output, onto the terminal.
  if (geteuid() != 0) GTEST_SKIP() << "only root may push into a terminal that is not its own";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(master, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    execl(kDotfold.c_str(), kDotfold.c_str(), "/b", "/p", "2130706433", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  int waiting = -1;
  ASSERT_EQ(ioctl(slave, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "keys reached the slave's input";
  ASSERT_EQ(ioctl(master, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "keys showed as output on the terminal";
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(before, after));
  close(master);
  close(slave);
}

// --- Who reads the typed line ---------------------------------------------------------

// The keys go into the terminal's input: the next program that reads the
// terminal takes them. A password prompt written for the test (echo off, a
// prompt, one line read from /dev/tty) stands for sudo.
struct ReaderRow {
  const char* what;
  std::string commands;  // $P is the prompt, $D dotfold
  std::string promptReads;
  std::string shellReads;  // the script's next line read from the terminal
};
void PrintTo(const ReaderRow& row, std::ostream* out) { *out << row.what; }

class TypedLineReader : public ::testing::TestWithParam<ReaderRow> {};

TEST_P(TypedLineReader, IsTheNextProgramThatReadsTheTerminal) {
  REQUIRE_TYPED_KEYS();
  const ReaderRow& row = GetParam();
  e2e::TempFolder folder{"typing"};
  std::string prompt = "P() { stty -echo < /dev/tty; printf 'Password: ' > /dev/tty; IFS= read -r pw < /dev/tty; "
                       "stty echo < /dev/tty; printf '%s' \"$pw\" > pw; cat > /dev/null; }";
  std::string script = "cd '" + folder.path + "'; " + RecordingPing(folder) + "; " + prompt + "; D='" + kDotfold +
                       "'; stty -g > before; " + row.commands + "; stty -g > after; "
                       "IFS= read -r -t 1 line; printf '%s' \"$line\" > next";
  Session session;
  ASSERT_TRUE(e2e::Start(&session, {"/bin/bash", "--norc", "--noprofile", "-c", script}, Launch()));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs)) << Lines(session);
  e2e::Close(&session);
  EXPECT_EQ(folder.Read("pw"), row.promptReads);
  EXPECT_EQ(folder.Read("next"), row.shellReads);
  EXPECT_EQ(folder.Read("before"), folder.Read("after"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TypedLineReader,
    ::testing::Values(
        // The run ends the command line: the shell reads the line next.
        ReaderRow{"the shell, at the end of the command line", "\"$D\" /b /p 2130706433", "", "ping 127.0.0.1"},
        // A program later on the line reads the terminal first.
        ReaderRow{"a password prompt after it on the line", "\"$D\" /b /p 2130706433; P < /dev/null",
                  "ping 127.0.0.1", ""},
        // In the same pipeline, waiting already with echo off when the run
        // types: it takes the line as its password.
        ReaderRow{"a password prompt in the same pipeline",
                  "{ while [ ! -s during ]; do stty < /dev/tty > during; case $(cat during) in *-echo*) ;; *) "
                  ": > during;; esac; done; \"$D\" /b /p 2130706433; } | P",
                  "ping 127.0.0.1", ""}),
    [](const ::testing::TestParamInfo<ReaderRow>& info) { return e2e::TestName(info.param.what); });

// --- Ctrl+C in a loop -----------------------------------------------------------------

class CtrlCInALoop : public ::testing::TestWithParam<const char*> {};

TEST_P(CtrlCInALoop, StopsTheLoopAtTheFirstCtrlC) {
  // `while :; do dotfold 3232235521; done` at an interactive prompt, five
  // times over: each time one Ctrl+C, caught by a run in the middle of its
  // first write (the terminal's output paused meanwhile, as Ctrl+S pauses
  // it), lets that run finish and brings the prompt back, and no run starts
  // after it. (A Ctrl+C that lands between two runs meets the shell, or a run
  // that has just ended, and stops the loop or not as the shell decides, as
  // with any short program.)
  std::vector<std::string> argv = {"/bin/dash", "-i"};
  if (std::string(GetParam()) == "bash") argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  Interactive shell;
  ASSERT_TRUE(shell.Start(argv)) << Lines(shell.session);
  const std::string banner = "Dotfold";
  for (int series = 0; series < 5; ++series) {
    SCOPED_TRACE("series " + std::to_string(series));
    // The shell shows the line and the Enter first (bash's line editor
    // writes them itself), then the loop starts, with the output paused.
    e2e::Type(&shell.session, "sleep 0.5; while :; do '" + kDotfold + "' 3232235521; done\r");
    size_t typed = shell.session.screen.received.size();
    ASSERT_TRUE(e2e::PumpUntil(&shell.session, kGenerousMs, [&] {
      return shell.session.screen.received.find("done\r\n", typed) != std::string::npos;
    })) << Lines(shell.session);
    e2e::Pump(&shell.session, 50);
    e2e::PauseOutput(&shell.session);
    ASSERT_GT(e2e::WaitForBlockedWriter(&shell.session, "dotfold", kGenerousMs), 0) << "no run wrote";
    // A comment line after the Ctrl+C: once the terminal holds it, the Ctrl+C
    // has been taken in and its SIGINT sent; the shell reads it after the loop.
    e2e::Type(&shell.session, "\x03#\r");
    ASSERT_TRUE(e2e::WaitForTypedLine(&shell.session, kGenerousMs));
    e2e::ResumeOutput(&shell.session);
    size_t want = shell.prompts + 2;  // the loop's end, and the comment's
    ASSERT_TRUE(e2e::PumpUntil(&shell.session, 5000, [&] { return shell.PromptsShown() >= want; }))
        << "one Ctrl+C did not stop the loop: " << Lines(shell.session);
    shell.prompts = shell.PromptsShown();
    size_t atPrompt = shell.session.screen.received.size();
    e2e::Pump(&shell.session, 300);
    EXPECT_EQ(shell.session.screen.received.find(banner, atPrompt), std::string::npos)
        << "a run started after the prompt came back";
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, CtrlCInALoop, ::testing::Values("bash", "dash"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
