// The shared command-line table on the native dotfold, run as a real process
// with no terminal at all: standard input from /dev/null, standard output a
// pipe, standard error a second pipe that must stay empty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/cases.h"

// Runs each row of the shared table in its own child process and compares exit status and both
// output streams with the row. The test hands a row's arguments to RunNative, which spawns the
// executable, drains both pipes until they close, reaps the child and returns a Ran for the
// checks.
extern char** environ;

namespace {

struct Ran {
  // Stays -1 when a pipe or the spawn fails. Its low seven bits are 0x7f, not 0, so WIFEXITED is
  // false and the test stops at that row.
  int status = -1;
  std::string out, err;
};

Ran RunNative(const std::vector<std::string>& arguments) {
  Ran ran;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return ran;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal
  std::vector<std::string> args = {DOTFOLD_NATIVE_EXE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete by now and stay unchanged
  // until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, DOTFOLD_NATIVE_EXE, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent holds a write end, read can never report end of file.
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    // Both pipes are drained together, so the child cannot block on a full one; 10 seconds without
    // an event end the loop.
    while (open > 0 && poll(fds, 2, 10000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<size_t>(n));
        } else {
          // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    waitpid(pid, &ran.status, 0);
  }
  close(out[0]);
  close(err[0]);
  return ran;
}

TEST(NativeStdOutCases, EveryCommandLineGivesItsLineOrNothing) {
  std::vector<driver::StdOutCase> cases = driver::StdOutCases(DOTFOLD_SOURCE_DIR "/tests/cases/stdout_cases.txt");
  ASSERT_GT(cases.size(), 40u);
  for (const driver::StdOutCase& c : cases) {
    Ran ran = RunNative(c.arguments);
    ASSERT_TRUE(WIFEXITED(ran.status)) << "table line " << c.line << ": status " << ran.status;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0) << "table line " << c.line;
    EXPECT_EQ(ran.out, c.stdOut) << "table line " << c.line;
    EXPECT_EQ(ran.err, "") << "table line " << c.line << ": console text in a redirected stream";
  }
}

}  // namespace
