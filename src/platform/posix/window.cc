// The terminal's window size, asked once and again only after SIGWINCH.
//
// Emulates: the console's buffer size, which here is the window.
// Cannot: keep a scroll-back buffer (the screen buffer is the window).
#include <signal.h>

#include "platform/posix/terminal.h"

namespace {

int SizeFd = -1;
COORD Size;
volatile sig_atomic_t SizeStale = 1;

// A terminal that reports 0 (a serial line) counts as 80 x 24.
void Ask(int fd) {
  unsigned short columns = 0, rows = 0;
  if (PosixSysWindowSize(fd, &columns, &rows) != 0) columns = rows = 0;
  int x = columns ? columns : 80, y = rows ? rows : 24;
  Size.X = (SHORT)(x > 32767 ? 32767 : x);
  Size.Y = (SHORT)(y > 32767 ? 32767 : y);
  SizeFd = fd;
}

bool Lookup(int fd, COORD* size, bool fresh) {
  if (!PosixIsTerminal(fd)) return false;
  if ((fresh && SizeStale) || SizeFd != fd) {
    SizeStale = 0;
    Ask(fd);
  }
  *size = Size;
  return true;
}

}  // namespace

// Called from the SIGWINCH handler.
void PosixWindowChanged() { SizeStale = 1; }

// The size as last asked: a change of the window shows at the next
// GetConsoleScreenBufferInfo, not in the middle of what the tool draws after
// it (a row it measured for 80 columns is not cut at 20).
bool PosixWindowSize(int fd, COORD* size) { return Lookup(fd, size, false); }

// The size now: asked again when the window changed since.
bool PosixWindowSizeNow(int fd, COORD* size) { return Lookup(fd, size, true); }
