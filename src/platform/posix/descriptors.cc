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

#include "platform/posix/ground.h"

namespace {

// What is known of one standard descriptor.
struct FdFacts {
  bool checked;
  bool terminal;
  bool closed;  // closed at start; /dev/null holds its number
};
FdFacts StdFds[3];

}  // namespace

// A descriptor that is closed when the process starts would be the number the
// next open() returns: the version resource's file would then become standard
// output. /dev/null takes the number instead, and the handle keeps failing.
void PosixTakeStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (PosixSysIsatty(fd) == 1 || errno != EBADF) continue;
    int held = PosixSysOpen("/dev/null", O_RDWR);
    StdFds[fd].closed = true;
    StdFds[fd].checked = true;
    StdFds[fd].terminal = false;
    if (held >= 0 && held != fd) PosixSysClose(held);  // a lower one was closed too and took it
  }
}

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

// tcgetpgrp fails (ENOTTY) on any terminal but the process's controlling one,
// so -1 is never ours: a run under setsid, or with standard input on another
// session's terminal, holds no foreground.
bool PosixHoldsForeground(int fd) {
  pid_t foreground = PosixSysTcgetpgrp(fd);
  return foreground != -1 && foreground == getpgrp();
}
