// Leaving: the terminal given back as it was found, on every way out.
//
// Emulates: a console that outlives the process untouched but for what the
// process drew and typed into it.
// Cannot: run after SIGKILL, or after a crash inside the layer's own exit.
#include <signal.h>

#include "platform/posix/internal.h"

namespace {

volatile sig_atomic_t Left = 0;

}  // namespace

// In this order: what was drawn reaches the terminal (a hidden cursor shown
// again), late replies are waited for and swallowed, type-ahead goes back into
// the input queue while echo is still off (so it is not shown twice), and the
// settings are put back. Runs once; async-signal-safe with inHandler set.
void PosixLeave(bool inHandler) {
  if (Left) return;
  Left = 1;
  PosixStreamCatchUp();
  int fd = PosixCursorTerminal();
  if (fd >= 0 && PosixCursorHidden()) {
    PosixOutText(fd, "\x1b[?25h");
    PosixCursorSetHidden(false);
  }
  PosixOutFlush();
  int io = PosixCursorSettle(inHandler);
  if (io >= 0) PosixGiveBackTypeAhead(io);
  PosixRestoreTerminals();
}
