// Leaving: the terminal given back as it was found, on every way out.
//
// Emulates: a console that outlives the process untouched but for what the
// process drew and typed into it.
// Cannot: run after SIGKILL, or after a crash inside the layer's own exit.
#include <signal.h>

#include "platform/posix/internal.h"

namespace {

volatile sig_atomic_t Left = 0;

// In this order: what was drawn reaches the terminal (a hidden cursor shown
// again), late replies are waited for and swallowed, type-ahead goes back into
// the input queue while echo is still off (so it is not shown twice), and the
// settings are put back.
void GiveBack(bool inHandler) {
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

}  // namespace

// Runs once; async-signal-safe with inHandler set. Outside a handler every
// signal waits meanwhile: one that came would find the work taken and end the
// process halfway. It is delivered afterwards, and then ends the process as it
// would have.
void PosixLeave(bool inHandler) {
  sigset_t all, before;
  sigfillset(&all);
  if (!inHandler) sigprocmask(SIG_BLOCK, &all, &before);
  if (!Left) {
    Left = 1;
    GiveBack(inHandler);
  }
  if (!inHandler) sigprocmask(SIG_SETMASK, &before, NULL);
}
