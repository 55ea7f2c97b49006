// The native dotfold against the things that go wrong around it: a closed
// standard input, terminals of one column or one row, hang-up, interrupt and
// quit signals in the middle of a run. Each run must end normally with exit code 0,
// its address where it belongs, and the terminal as it was found.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <functional>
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
const std::string kCopyright = driver::ReadScreenTexts(DOTFOLD_SCREEN_TEXTS).banner;

struct FaultRun {
  Session session;
  bool ended = false;
  std::string stdOut;
  ~FaultRun() { e2e::Close(&session); }
};

// Runs dotfold with standard output in a file, the rest as the launch says;
// with midRun, the terminal's output is paused until midRun has been called
// with the run waiting in its first write.
void RunToFile(FaultRun* run, const std::vector<std::string>& args, Launch launch,
               const std::function<void(pid_t)>& midRun = nullptr) {
  launch.out = Stream::File;
  launch.outPath = e2e::TempPath("faults-out");
  launch.outputPaused = midRun != nullptr;
  std::vector<std::string> argv = {DOTFOLD_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Session* session = &run->session;
  ASSERT_TRUE(e2e::Start(session, argv, launch));
  if (midRun) {
    pid_t writer = e2e::WaitForBlockedWriter(session, "dotfold", kGenerousMs);
    EXPECT_GT(writer, 0) << "dotfold never wrote";
    if (writer > 0) midRun(writer);
    e2e::ResumeOutput(session);
  }
  run->ended = e2e::WaitExit(session, kGenerousMs);
  run->stdOut = e2e::ReadFile(launch.outPath);
  unlink(launch.outPath.c_str());
}

void ExpectCleanEnd(FaultRun& run, const char* what) {
  ASSERT_TRUE(run.ended) << what << ": did not end";
  EXPECT_TRUE(WIFEXITED(run.session.status) && WEXITSTATUS(run.session.status) == 0)
      << what << ": status " << run.session.status;
  struct termios after;
  ASSERT_EQ(tcgetattr(run.session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(run.session.before, after)) << what << ": terminal settings changed";
}

TEST(DotfoldFaults, ClosedStandardInputChangesNothingButTheHandOff) {
  for (const char* option : {"/b", "/p"}) {
    FaultRun run;
    Launch launch;
    launch.in = Stream::Closed;
    RunToFile(&run, {"3232235521", option}, launch);
    ExpectCleanEnd(run, option);
    // With /p nothing can be typed into a closed input, and nothing is printed.
    EXPECT_EQ(run.stdOut, std::string(option) == "/b" ? "192.168.0.1\r\n" : "") << option;
  }
}

TEST(DotfoldFaults, TinyTerminalsStillGetTheWholeRun) {
  const struct {
    int columns, rows;
  } sizes[] = {{1, 1}, {1, 24}, {80, 1}, {2, 2}};
  for (const auto& size : sizes) {
    for (const char* tail : {"3232235521", "/?"}) {
      FaultRun run;
      Launch launch;
      launch.columns = size.columns;
      launch.rows = size.rows;
      RunToFile(&run, {tail}, launch);
      std::string what = std::to_string(size.columns) + "x" + std::to_string(size.rows) + " " + tail;
      ExpectCleanEnd(run, what.c_str());
      EXPECT_EQ(run.stdOut, std::string(tail) == "/?" ? "" : "192.168.0.1\r\n") << what;
    }
  }
}

TEST(DotfoldFaults, OneRowTerminalShowsTheLastLineDrawn) {
  FaultRun run;
  Launch launch;
  launch.rows = 1;
  RunToFile(&run, {"abc"}, launch);
  ExpectCleanEnd(run, "1 row");
  // Every new line on the bottom row scrolls; the last line drawn was the
  // message, followed by its own new line, so the row is blank at the end
  // and the message went through it.
  EXPECT_EQ(e2e::RowText(run.session.screen, 0), "");
}

TEST(DotfoldFaults, HangUpInterruptAndQuitDuringTheRunAreHandledAndTheRunFinishes) {
  // The console control handler takes each of them, as on Windows, and the
  // run does its work; one that took Ctrl+C then ends by SIGINT, so that the
  // shell waiting for it learns of the Ctrl+C.
  for (int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    FaultRun run;
    RunToFile(&run, {"3232235521"}, Launch(), [signal](pid_t writer) { kill(writer, signal); });
    std::string what = std::string("signal ") + strsignal(signal);
    if (signal == SIGINT) {
      ASSERT_TRUE(run.ended) << what;
      EXPECT_TRUE(WIFSIGNALED(run.session.status) && WTERMSIG(run.session.status) == SIGINT)
          << what << ": status " << run.session.status;
      struct termios after;
      ASSERT_EQ(tcgetattr(run.session.slave, &after), 0);
      EXPECT_TRUE(e2e::SameSettings(run.session.before, after)) << what;
    } else {
      ExpectCleanEnd(run, what.c_str());
    }
    EXPECT_EQ(run.stdOut, "192.168.0.1\r\n") << what;
  }
}

TEST(DotfoldFaults, BackgroundJobEndsWithoutTouchingTheTerminal) {
  // As `dotfold 3232235521 > file &` from an interactive shell: a process group
  // of the terminal's session that is not in the foreground. Changing the
  // terminal's settings from there would stop the tool with SIGTTOU; writing
  // to it does not (no tostop).
  FaultRun run;
  Launch launch;
  launch.out = Stream::File;
  launch.outPath = e2e::TempPath("faults-bg-out");
  ASSERT_TRUE(e2e::Start(&run.session, {}, launch, [] {
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      execl(DOTFOLD_BINARY, DOTFOLD_BINARY, "3232235521", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      return 99;  // stopped by the terminal
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  }));
  run.ended = e2e::WaitExit(&run.session, kGenerousMs);
  run.stdOut = e2e::ReadFile(launch.outPath);
  unlink(launch.outPath.c_str());
  ExpectCleanEnd(run, "background job");
  EXPECT_EQ(run.stdOut, "192.168.0.1\r\n");
  EXPECT_EQ(e2e::RowText(run.session.screen, 0), kCopyright);
}

}  // namespace
