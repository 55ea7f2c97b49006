// The console's cursor on a terminal: learnt once, then followed in memory.
//
// Emulates: a console cursor the tool can read at any time. Its start is
// asked of the terminal once a run (cursor_query.cc); after that the layer
// follows its own output. Where the terminal cannot or must not be asked, the
// layer draws in stream mode: glyphs and line ends at wherever the
// terminal's cursor is, with a cursor of its own that only moves forward.
// Cannot: follow output of other processes to the same terminal; draw in
// stream mode anything above or left of what it already wrote.
#include <signal.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

enum Mode { kUndecided, kAddressed, kStream, kNothing };

struct CursorState {
  int mode;
  int fd;           // the terminal drawn on
  SHORT x, y;       // the tool's cursor (in stream mode the layer's own)
  bool wrapPending; // the terminal's cursor waits in the last column
  bool lineFeedReturns;  // the terminal's output turns LF into CR LF
  // Stream mode: lines counted from the first one drawn on.
  uint32_t scrolled;     // the buffer scrolls since then
  uint32_t streamLine;   // where the terminal's cursor stands
  uint32_t streamColumn;
};
CursorState Cursor = {kUndecided, -1, 0, 0, false, true, 0, 0, 0};

void StartStream() {
  Cursor.mode = kStream;
  Cursor.x = Cursor.y = 0;
  Cursor.scrolled = Cursor.streamLine = Cursor.streamColumn = 0;
}

// The first question of the run decides how the terminal is drawn on; a
// placement of the cursor before any question needs no query at all.
void Decide(int fd, bool placing) {
  Cursor.fd = fd;
  struct termios settings;
  if (PosixSysTcgetattr(fd, &settings) == 0) {
    Cursor.lineFeedReturns = (settings.c_oflag & OPOST) && (settings.c_oflag & ONLCR);
  }
  if (PosixInBackground(fd)) {
    Cursor.mode = kNothing;  // a background job leaves the terminal to the foreground
    return;
  }
  if (placing && !PosixDumbTerminal()) {
    Cursor.mode = kAddressed;
    return;
  }
  COORD asked;
  if (PosixAskCursor(fd, &asked)) {
    Cursor.mode = kAddressed;
    Cursor.x = asked.X;
    Cursor.y = asked.Y;
    Cursor.wrapPending = false;
    return;
  }
  StartStream();
}

// Where the terminal's cursor goes over bytes written to it: printable bytes
// (UTF-8 continuation bytes take no cell), CR, LF, BS and TAB. False at a
// byte the layer cannot follow (another control byte, an escape sequence).
bool Follow(const char* bytes, size_t count, COORD size, uint32_t* line, uint32_t* column, bool* wrap) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char byte = (unsigned char)bytes[i];
    if (byte == '\r') {
      *column = 0;
      *wrap = false;
    } else if (byte == '\n') {
      *line += 1;
      if (Cursor.lineFeedReturns) *column = 0;
      *wrap = false;
    } else if (byte == '\b') {
      if (*column > 0 && !*wrap) *column -= 1;
      *wrap = false;
    } else if (byte == '\t') {
      uint32_t next = (*column / 8 + 1) * 8;
      *column = next < (uint32_t)size.X ? next : (uint32_t)size.X - 1;
    } else if (byte == '\a' || (byte >= 0x80 && byte < 0xC0)) {
      // no cell
    } else if (byte < 0x20 || byte == 0x7F) {
      return false;
    } else {
      if (*wrap) {
        *line += 1;
        *column = 0;
        *wrap = false;
      }
      if (*column + 1 < (uint32_t)size.X) {
        *column += 1;
      } else {
        *wrap = true;
      }
    }
  }
  return true;
}

}  // namespace

// The tool's cursor: from memory once the terminal is decided. False for a
// terminal the layer does not draw on (a background job's).
bool PosixCursorPosition(int fd, COORD* position) {
  if (Cursor.mode == kUndecided) Decide(fd, false);
  if (Cursor.mode == kNothing) return false;
  position->X = Cursor.x;
  position->Y = Cursor.y;
  return true;
}

bool PosixStreamMode() { return Cursor.mode == kStream; }

bool PosixCursorPlace(int fd, SHORT x, SHORT y) {
  if (Cursor.mode == kUndecided) Decide(fd, true);
  if (Cursor.mode == kNothing) return false;
  Cursor.x = x;
  Cursor.y = y;
  Cursor.wrapPending = false;
  return true;
}

// Stream mode: one whole-buffer scroll; the tool's rows move up under it.
void PosixStreamScrolled() { Cursor.scrolled += 1; }

// Stream mode: brings the terminal's cursor to the cell (x, y), with line ends
// and blanks; false when that cell lies behind what was already written.
bool PosixStreamMoveTo(int fd, int x, int y) {
  uint32_t line = (uint32_t)y + Cursor.scrolled;
  if (line < Cursor.streamLine || (line == Cursor.streamLine && (uint32_t)x < Cursor.streamColumn)) {
    return false;
  }
  while (Cursor.streamLine < line) {
    PosixOutText(fd, Cursor.lineFeedReturns ? "\n" : "\r\n");
    Cursor.streamLine += 1;
    Cursor.streamColumn = 0;
  }
  while (Cursor.streamColumn < (uint32_t)x) {
    PosixOutBytes(fd, " ", 1);
    Cursor.streamColumn += 1;
  }
  return true;
}

// Stream mode: n glyphs were written at the terminal's cursor.
void PosixStreamAdvance(uint32_t cells) { Cursor.streamColumn += cells; }

// Before anything else reaches the terminal: a line end for the row the tool
// moved its cursor to, so the next output starts where the tool would have it.
void PosixStreamCatchUp() {
  if (Cursor.mode != kStream) return;
  uint32_t line = (uint32_t)Cursor.y + Cursor.scrolled;
  if (line > Cursor.streamLine) PosixStreamMoveTo(Cursor.fd, 0, Cursor.y);
}

// After bytes went to the terminal through WriteFile: the cursor follows them,
// as a console's cursor follows text written to it.
void PosixCursorFollowWrite(const char* bytes, size_t count) {
  COORD size;
  if (!PosixWindowSize(Cursor.fd, &size)) return;
  if (Cursor.mode == kAddressed) {
    uint32_t line = (uint32_t)Cursor.y, column = (uint32_t)Cursor.x;
    bool followed = Follow(bytes, count, size, &line, &column, &Cursor.wrapPending);
    if (!followed) {
      StartStream();  // lost: draw on from wherever the terminal is
      return;
    }
    Cursor.y = (SHORT)(line >= (uint32_t)size.Y ? size.Y - 1 : (int)line);
    Cursor.x = (SHORT)column;
  } else if (Cursor.mode == kStream) {
    bool wrap = false;
    if (!Follow(bytes, count, size, &Cursor.streamLine, &Cursor.streamColumn, &wrap)) {
      Cursor.streamColumn = 0;
    }
    if (Cursor.streamLine >= Cursor.scrolled + (uint32_t)size.Y) {
      Cursor.scrolled = Cursor.streamLine - (uint32_t)(size.Y - 1);
    }
    Cursor.y = (SHORT)(Cursor.streamLine - Cursor.scrolled);
    Cursor.x = (SHORT)(Cursor.streamColumn < (uint32_t)size.X ? Cursor.streamColumn : (uint32_t)size.X - 1);
  }
}

// The terminal drawn on, for the exit path; -1 when none.
int PosixCursorTerminal() { return Cursor.fd; }

namespace {
volatile sig_atomic_t Hidden = 0;
}  // namespace

// The visibility the tool set (DECTCEM); a hidden cursor is shown at exit.
void PosixCursorSetHidden(bool hidden) { Hidden = hidden ? 1 : 0; }
bool PosixCursorHidden() { return Hidden != 0; }
