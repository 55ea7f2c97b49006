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
  struct termios mine;  // what the layer last set
  bool changed;         // the layer has set something
};
SavedTerminal Saved[3];
volatile sig_atomic_t SavedCount = 0;  // entries complete and ready to restore
volatile sig_atomic_t Restored = 0;    // given back: nothing is set again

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
// lets the change through. SIGCONT waits meanwhile, so that its handler never
// puts back settings older than these. Async-signal-safe.
bool PosixSetTerminal(int fd, const struct termios* settings) {
  struct stat facts;
  bool known = PosixSysFstat(fd, &facts) == 0;
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGTTOU);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &before);
  bool done = PosixSysTcsetattr(fd, settings) == 0;
  for (int i = 0; done && known && i < SavedCount; ++i) {
    if (Saved[i].device == facts.st_rdev) {
      Saved[i].mine = *settings;
      Saved[i].changed = true;
    }
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  return done;
}

namespace {

// The control characters the terminal keeps; the rest of c_cc is the C
// library's padding, which the kernel neither reads nor fills.
const int kKeptControls[] = {VINTR, VQUIT, VERASE, VKILL, VEOF,     VTIME,  VMIN,  VSTART,
                             VSTOP, VSUSP, VEOL,   VREPRINT, VDISCARD, VWERASE, VLNEXT, VEOL2};

bool SameSettings(const struct termios* a, const struct termios* b) {
  if (a->c_iflag != b->c_iflag || a->c_oflag != b->c_oflag || a->c_cflag != b->c_cflag ||
      a->c_lflag != b->c_lflag) {
    return false;
  }
  for (int control : kKeptControls) {
    if (a->c_cc[control] != b->c_cc[control]) return false;
  }
  return true;
}

// A run sent on into the background (Ctrl+Z, then bg) finds the terminal
// with the shell again, which may have put its own settings in place: a line
// editor at its prompt. Those are left alone; from the background only
// settings that are still the layer's own are put back.
bool OursToPutBack(const SavedTerminal* entry) {
  if (!PosixInBackground(entry->fd)) return true;
  if (!entry->changed) return false;
  struct termios now;
  return PosixSysTcgetattr(entry->fd, &now) == 0 && SameSettings(&now, &entry->mine);
}

}  // namespace

// A run stopped (SIGTSTP, SIGSTOP) finds, when continued in the foreground,
// the settings that the shell put in place meanwhile: with echo and line input
// on again, a late reply would show on the screen and wait in the line for the
// shell. The layer's own settings go back in. Async-signal-safe.
void PosixReapplyTerminals() {
  if (Restored) return;
  for (int i = 0; i < SavedCount; ++i) {
    if (Saved[i].changed && PosixInForeground(Saved[i].fd)) PosixSetTerminal(Saved[i].fd, &Saved[i].mine);
  }
}

// TCSANOW, never TCSAFLUSH: the input queue belongs to whoever reads next.
// Async-signal-safe.
void PosixRestoreTerminals() {
  Restored = 1;
  for (int i = SavedCount - 1; i >= 0; --i) {
    if (OursToPutBack(&Saved[i])) PosixSetTerminal(Saved[i].fd, &Saved[i].settings);
  }
}
