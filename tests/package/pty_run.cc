// pty_run [-o] COMMAND [ARG...]: runs COMMAND on a new 80 x 24 pseudo-terminal
// (the tests' pty session) as its standard input, output and error; with -o,
// copies what it drew to standard output, for a look at it. Exits with the
// command's exit status (128 + the signal's number when it was killed).
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "pty_session.h"

int main(int argc, char** argv) {
  bool copyOutput = false;
  int first = 1;
  if (first < argc && strcmp(argv[first], "-o") == 0) {
    copyOutput = true;
    ++first;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: pty_run [-o] COMMAND [ARG...]\n");
    return 2;
  }
  e2e::Session session;
  e2e::Launch launch;
  if (!e2e::Start(&session, std::vector<std::string>(argv + first, argv + argc), launch)) {
    fprintf(stderr, "pty_run: %s could not be started on a pseudo-terminal\n", argv[first]);
    return 2;
  }
  bool exited = e2e::WaitExit(&session, 60000);
  if (copyOutput) fwrite(session.screen.received.data(), 1, session.screen.received.size(), stdout);
  int status = session.status;
  e2e::Close(&session);
  if (!exited) {
    fprintf(stderr, "pty_run: %s did not end within 60 s and was killed\n", argv[first]);
    return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
