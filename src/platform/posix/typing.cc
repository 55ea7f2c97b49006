// Keys pushed into the terminal's input queue: the one instant in which the
// layer changes the terminal's settings.
//
// Emulates: key presses written into a console's input queue, for the shell
// that started the tool to read once the tool has ended. Each byte goes into
// the terminal's input queue (TIOCSTI) as though typed; echo is off for that
// instant, so that the terminal does not show the keys before the shell reads
// (and itself echoes) them, and every signal waits meanwhile, so that no stop
// or end can come between the change and its undoing.
// Cannot: type where the kernel refuses TIOCSTI (Linux with
// dev.tty.legacy_tiocsti = 0 for a process without CAP_SYS_ADMIN, OpenBSD);
// type into a terminal that is not the process's controlling terminal or whose
// foreground another process group holds (it will not: the keys would go to
// someone else's program); keep a change that another process makes to the
// settings within that instant (the settings are put back as found).
#include <errno.h>
#include <signal.h>

#include "platform/posix/terminal.h"

namespace {

// With every signal held back. A probe (a push of no byte, which a kernel
// that takes pushes answers with EFAULT) tells a refusal before anything
// is changed.
bool TypeHeld(int fd, const char* keys, size_t count, DWORD* error) {
  *error = ERROR_ACCESS_DENIED;
  if (!PosixHoldsForeground(fd)) return false;
  if (PosixSysPushByte(fd, NULL) == 0 || errno != EFAULT) return false;
  struct termios found;
  if (PosixSysTcgetattr(fd, &found) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  struct termios quiet = found;
  quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
  bool changed = quiet.c_lflag != found.c_lflag;
  if (changed && PosixSysTcsetattr(fd, &quiet) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  size_t pushed = 0;
  while (pushed < count && PosixSysPushByte(fd, &keys[pushed]) == 0) ++pushed;
  int pushError = errno;
  if (changed) PosixSysTcsetattr(fd, &found);  // TCSANOW: the typed keys stay queued
  if (pushed < count) {
    *error = pushError == EIO || pushError == EPERM ? ERROR_ACCESS_DENIED : PosixErrorFromErrno(pushError);
    return false;
  }
  return true;
}

}  // namespace

bool PosixTypeKeys(int fd, const char* keys, size_t count, DWORD* error) {
  sigset_t all, before;
  sigfillset(&all);
  if (PosixSysSignalMask(SIG_BLOCK, &all, &before) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  bool typed = TypeHeld(fd, keys, count, error);
  PosixSysSignalMask(SIG_SETMASK, &before, NULL);
  return typed;
}
