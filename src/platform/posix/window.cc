// The terminal's window size: the answer of start-up kept, and asked again
// only after SIGWINCH.
//
// Emulates: the console's buffer size, which here is the window.
// Cannot: keep a scroll-back buffer (the screen buffer is the window).
#include <signal.h>

#include "platform/posix/terminal.h"

namespace {

COORD Sizes[3];
bool Known[3];
// SIGWINCHes so far, and how many each descriptor's size has seen.
volatile sig_atomic_t Changes = 0;
sig_atomic_t Seen[3];

// A terminal that reports 0 (a serial line) counts as 80 x 24.
COORD SizeOf(unsigned short columns, unsigned short rows) {
  int x = columns ? columns : 80, y = rows ? rows : 24;
  COORD size = {static_cast<SHORT>(x > 32767 ? 32767 : x), static_cast<SHORT>(y > 32767 ? 32767 : y)};
  return size;
}

bool Lookup(int fd, COORD* size, bool fresh) {
  unsigned short columns = 0, rows = 0;
  if (!PosixStartWindowSize(fd, &columns, &rows)) return false;
  if (!Known[fd]) {
    Sizes[fd] = SizeOf(columns, rows);
    Known[fd] = true;
  }
  if (fresh && Seen[fd] != Changes) {
    Seen[fd] = Changes;
    if (PosixSysWindowSize(fd, &columns, &rows) != 0) columns = rows = 0;
    Sizes[fd] = SizeOf(columns, rows);
  }
  *size = Sizes[fd];
  return true;
}

}  // namespace

// Called from the SIGWINCH handler.
void PosixWindowChanged() { Changes = Changes + 1; }

// The size as last asked: a change of the window shows at the next
// GetConsoleScreenBufferInfo, not in the middle of what the tool draws after
// it (a row it measured for 80 columns is not cut at 20).
bool PosixWindowSize(int fd, COORD* size) { return Lookup(fd, size, false); }

// The size now: asked again when the window changed since.
bool PosixWindowSizeNow(int fd, COORD* size) { return Lookup(fd, size, true); }
