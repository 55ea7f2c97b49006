// The shared command-line table on the native dotfold, run as a real process
// with no terminal at all: standard input from /dev/null, standard output a
// pipe, standard error a second pipe that must stay empty. The rows that only
// the native dotfold answers get a pseudo-terminal as standard error instead,
// the screen that must stay blank.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/cases.h"
#include "pty_session.h"

extern char** environ;

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
  std::string screen;  // what the terminal on standard error received
};

// Everything the terminal received before `end`, which the caller writes on
// its far end after the run: the terminal keeps the order of its writers.
std::string ReadUpTo(int master, const std::string& end) {
  std::string got;
  while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 10000) <= 0) return got + "<no end mark>";
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return got + "<read failed>";
    got.append(buffer, static_cast<size_t>(n));
  }
  return got.substr(0, got.size() - end.size());
}

// With `terminal` set, standard error is a pseudo-terminal, the session's
// controlling one, and ran.screen holds all it received.
Ran RunNative(const std::vector<std::string>& arguments, bool terminal = false) {
  Ran ran;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return ran;
  e2e::Pty screen;  // its slave end held open here, so the terminal outlives the run
  if (terminal && !e2e::OpenPty(&screen, 80, 24)) return ran;
  int farEnd = screen.slave;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (terminal) {
    posix_spawn_file_actions_addopen(&actions, 2, screen.path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addclose(&actions, screen.master);
    posix_spawn_file_actions_addclose(&actions, farEnd);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  }
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal
  std::vector<std::string> args = {DOTFOLD_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, DOTFOLD_BINARY, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, 10000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    waitpid(pid, &ran.status, 0);
    if (terminal) {
      const std::string end = "<run ended>";
      if (write(farEnd, end.data(), end.size()) == static_cast<ssize_t>(end.size())) {
        ran.screen = ReadUpTo(screen.master, end);
      } else {
        ran.screen = "<end mark not written>";
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (terminal) {
    close(farEnd);
    close(screen.master);
  }
  return ran;
}

TEST(NativeStdOutCases, EveryCommandLineGivesItsLineOrNothing) {
  std::vector<driver::StdOutCase> cases = driver::StdOutCases(DOTFOLD_STDOUT_CASES);
  ASSERT_GT(cases.size(), 40u);
  int nativeRows = 0;
  for (const driver::StdOutCase& c : cases) {
    Ran ran = RunNative(c.arguments, c.nativeOnly);
    ASSERT_TRUE(WIFEXITED(ran.status)) << "table line " << c.line << ": status " << ran.status;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0) << "table line " << c.line;
    EXPECT_EQ(ran.out, c.stdOut) << "table line " << c.line;
    EXPECT_EQ(ran.err, "") << "table line " << c.line << ": console text in a redirected stream";
    EXPECT_EQ(ran.screen, "") << "table line " << c.line << ": drawn on the terminal";
    nativeRows += c.nativeOnly;
  }
  EXPECT_GE(nativeRows, 2) << "the --version and --help rows";
}

}  // namespace
