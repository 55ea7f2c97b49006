// Terminal settings: saved before the layer's first change, put back at exit.
//
// Emulates: a console whose modes belong to the process while it runs. The
// terminal is given back as it was found, on every way out.
// Cannot: put the settings back after SIGKILL, or after another process
// changed them meanwhile (they are put back as found, over its change).
#include <signal.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

// One terminal whose settings the layer changed, as it was found.
struct SavedTerminal {
  int fd;
  dev_t device;
  struct termios settings;
};
SavedTerminal Saved[3];
volatile sig_atomic_t SavedCount = 0;  // entries complete and ready to restore

}  // namespace

bool PosixSaveTerminal(int fd) {
  struct stat facts;
  if (PosixSysFstat(fd, &facts) != 0) return false;
  for (int i = 0; i < SavedCount; ++i) {
    if (Saved[i].device == facts.st_rdev) return true;
  }
  if (SavedCount >= 3) return false;
  SavedTerminal* entry = &Saved[SavedCount];
  if (PosixSysTcgetattr(fd, &entry->settings) != 0) return false;
  entry->fd = fd;
  entry->device = facts.st_rdev;
  SavedCount = SavedCount + 1;
  return true;
}

// A change of settings made from the background would stop the process with
// SIGTTOU until the shell brought it back; with SIGTTOU blocked the kernel
// lets the change through. Async-signal-safe.
bool PosixSetTerminal(int fd, const struct termios* settings) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  bool done = PosixSysTcsetattr(fd, settings) == 0;
  sigprocmask(SIG_SETMASK, &before, NULL);
  return done;
}

// TCSANOW, never TCSAFLUSH: the input queue belongs to whoever reads next.
void PosixRestoreTerminals() {
  for (int i = SavedCount - 1; i >= 0; --i) PosixSetTerminal(Saved[i].fd, &Saved[i].settings);
}
