// Handles and the layer's view of the three standard descriptors.
//
// Emulates: the console's standard handles as descriptors 0, 1 and 2, each
// asked once at start whether it is a terminal and how large its window is;
// a handle whose descriptor was closed when the process started stays a
// handle whose every use fails with ERROR_INVALID_HANDLE.
// Cannot: give a closed descriptor a NULL handle (the handle exists, its use
// fails); tell apart two handles to one terminal opened elsewhere.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/ground.h"

namespace {

// What the start-up question found for one standard descriptor.
struct FdFacts {
  bool terminal;
  bool closed;  // closed at start; /dev/null holds its number
  unsigned short columns, rows;  // the window of a terminal, as it answered
};
FdFacts StdFds[3];
bool AnyTerminal = false;

}  // namespace

// One question per descriptor: TIOCGWINSZ, which is isatty's own test, answers
// whether it is a terminal and with its window size at once, and EBADF tells a
// descriptor closed at start. Such a one would be the number the next open()
// returns: the version resource's file would then become standard output.
// /dev/null takes the number instead, and the handle keeps failing.
void PosixTakeStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    FdFacts* facts = &StdFds[fd];
    if (PosixSysWindowSize(fd, &facts->columns, &facts->rows) == 0) {
      facts->terminal = true;
      AnyTerminal = true;
      continue;
    }
    if (errno != EBADF) continue;
    int held = PosixSysOpen("/dev/null", O_RDWR);
    facts->closed = true;
    if (held >= 0 && held != fd) PosixSysClose(held);  // a lower one was closed too and took it
  }
}

bool PosixClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && StdFds[fd].closed; }

// Standard handle n is descriptor n - 1; anything else names nothing.
int PosixFdOf(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value >= 1 && value <= 3) return static_cast<int>(value - 1);
  return -1;
}

HANDLE PosixHandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(fd + 1)); }

bool PosixIsTerminal(int fd) { return fd >= 0 && fd <= 2 && StdFds[fd].terminal; }

bool PosixAnyTerminal() { return AnyTerminal; }

bool PosixStartWindowSize(int fd, unsigned short* columns, unsigned short* rows) {
  if (!PosixIsTerminal(fd)) return false;
  *columns = StdFds[fd].columns;
  *rows = StdFds[fd].rows;
  return true;
}

// tcgetpgrp fails (ENOTTY) on any terminal but the process's controlling one,
// so -1 is never ours: a run under setsid, or with standard input on another
// session's terminal, holds no foreground.
bool PosixHoldsForeground(int fd) {
  pid_t foreground = PosixSysTcgetpgrp(fd);
  return foreground != -1 && foreground == getpgrp();
}
