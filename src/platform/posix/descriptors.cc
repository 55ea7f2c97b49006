// Handles and the layer's view of the three standard descriptors.
//
// Emulates: the console's standard handles as descriptors 0, 1 and 2, each
// looked at once; a handle whose descriptor was closed when the process
// started stays a handle whose every use fails with ERROR_INVALID_HANDLE.
// Cannot: give a closed descriptor a NULL handle (the handle exists, its use
// fails); tell apart two handles to one terminal opened elsewhere.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

// What is known of one standard descriptor.
struct FdFacts {
  bool checked;
  bool terminal;
  bool closed;  // closed at start; /dev/null holds its number
};
FdFacts StdFds[3];
bool TerminalAtStart = false;  // a standard descriptor was a terminal at start

}  // namespace

// A descriptor that is closed when the process starts would be the number the
// next open() returns: the layer's own /dev/tty would then become standard
// output. /dev/null takes the number instead, and the handle keeps failing.
// The one question that tells a closed descriptor (EBADF) also tells a
// terminal, which is all the signal set-up needs to know; the answer the
// console calls use is still asked when they first need it.
void PosixTakeStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (PosixSysIsatty(fd) == 1) {
      TerminalAtStart = true;
      continue;
    }
    if (errno != EBADF) continue;
    int held = PosixSysOpen("/dev/null", O_RDWR);
    StdFds[fd].closed = true;
    StdFds[fd].checked = true;
    StdFds[fd].terminal = false;
    if (held >= 0 && held != fd) PosixSysClose(held);  // a lower one was closed too and took it
  }
}

bool PosixTerminalAtStart() { return TerminalAtStart; }

bool PosixClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && StdFds[fd].closed; }

// Standard handle n is descriptor n - 1; anything else names nothing.
int PosixFdOf(HANDLE handle) {
  uintptr_t value = (uintptr_t)handle;
  if (value >= 1 && value <= 3) return (int)(value - 1);
  return -1;
}

HANDLE PosixHandleOf(int fd) { return (HANDLE)(uintptr_t)(fd + 1); }

// isatty, asked once per standard descriptor.
bool PosixIsTerminal(int fd) {
  if (fd < 0 || fd > 2) return false;
  if (!StdFds[fd].checked) {
    StdFds[fd].terminal = PosixSysIsatty(fd) == 1;
    StdFds[fd].checked = true;
  }
  return StdFds[fd].terminal;
}

// True when fd is a terminal whose foreground process group is another one:
// changing its settings or reading from it would stop us (SIGTTOU, SIGTTIN),
// and typing into it would type into someone else's program. A terminal that
// is not ours to control has no foreground for us to miss.
bool PosixInBackground(int fd) {
  pid_t foreground = PosixSysTcgetpgrp(fd);
  return foreground != -1 && foreground != getpgrp();
}

// True only when we hold the terminal's foreground: the one case in which
// typing into its input queue reaches the program the user is talking to.
bool PosixInForeground(int fd) {
  pid_t foreground = PosixSysTcgetpgrp(fd);
  return foreground != -1 && foreground == getpgrp();
}
