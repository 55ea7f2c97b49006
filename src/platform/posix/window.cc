// The terminal's window size, asked once and again only after SIGWINCH.
//
// Emulates: the console's buffer size, which here is the window.
// Cannot: keep a scroll-back buffer (the screen buffer is the window).
#include <signal.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

int SizeFd = -1;
COORD Size;
volatile sig_atomic_t SizeStale = 1;

}  // namespace

// Called from the SIGWINCH handler.
void PosixWindowChanged() { SizeStale = 1; }

// A terminal that reports 0 (a serial line) counts as 80 x 24.
bool PosixWindowSize(int fd, COORD* size) {
  if (!PosixIsTerminal(fd)) return false;
  if (SizeStale || SizeFd != fd) {
    SizeStale = 0;
    unsigned short columns = 0, rows = 0;
    if (PosixSysWindowSize(fd, &columns, &rows) != 0) columns = rows = 0;
    int x = columns ? columns : 80, y = rows ? rows : 24;
    Size.X = (SHORT)(x > 32767 ? 32767 : x);
    Size.Y = (SHORT)(y > 32767 ? 32767 : y);
    SizeFd = fd;
  }
  *size = Size;
  return true;
}
