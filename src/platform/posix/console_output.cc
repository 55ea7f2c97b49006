// The console screen buffer on a POSIX terminal: its size, cursor and cells.
//
// Emulates: GetConsoleScreenBufferInfo (the window is the whole buffer), cells
// drawn by WriteConsoleOutputA in the console's colours (its default attribute
// 0x07 in the terminal's own default colours, the others as the 16 palette
// colours) and the code page 437 glyphs, the one whole-buffer scroll the tool
// makes, cursor placement, and the cursor's visibility. Every update saves the
// terminal's cursor and colours first and restores them afterwards. In stream
// mode (cursor.cc) the same calls write glyphs and line ends at the
// terminal's cursor, with no escape sequence at all.
// Cannot: read cells back (the terminal keeps no buffer the layer can read),
// scroll any other rectangle, give the cursor a size (it always reports 25),
// keep a terminal's scroll region in mind (a scroll assumes the full window),
// or draw a glyph the terminal's font lacks.
#include "platform/posix/internal.h"

namespace {

// The console's attribute bits beyond the two colours.
const WORD kReverseVideo = 0x4000;
const WORD kUnderscore = 0x8000;
const WORD kDefaultColours = 0x07;

// Console colour bits are blue 1, green 2, red 4; terminal colour numbers
// count red 1, green 2, blue 4.
uint32_t TerminalColour(uint32_t console) {
  return ((console & 1) << 2) | (console & 2) | ((console & 4) >> 2);
}

// The SGR sequence that sets every rendition of a cell from nothing. Light
// grey on black, the console's default, is the terminal's default, whatever
// colours its theme gives that.
void PutAttributes(int fd, WORD attributes) {
  PosixOutText(fd, "\x1b[0");
  if ((attributes & 0xFF) != kDefaultColours) {
    uint32_t fore = attributes & 0x0F, back = (attributes >> 4) & 0x0F;
    PosixOutText(fd, ";");
    PosixOutNumber(fd, (fore & 8 ? 90 : 30) + TerminalColour(fore));
    PosixOutText(fd, ";");
    PosixOutNumber(fd, (back & 8 ? 100 : 40) + TerminalColour(back));
  }
  if (attributes & kReverseVideo) PosixOutText(fd, ";7");
  if (attributes & kUnderscore) PosixOutText(fd, ";4");
  PosixOutText(fd, "m");
}

// CUP to a 0-based cell.
void PutCursorMove(int fd, int x, int y) {
  PosixOutText(fd, "\x1b[");
  PosixOutNumber(fd, (uint32_t)y + 1);
  PosixOutText(fd, ";");
  PosixOutNumber(fd, (uint32_t)x + 1);
  PosixOutText(fd, "H");
}

// Draws a run of cells of one row where the terminal's cursor stands; in
// stream mode without colours.
void PutCells(int fd, const CHAR_INFO* cells, int count, bool* colourSet, WORD* colour) {
  bool stream = PosixStreamMode();
  for (int i = 0; i < count; ++i) {
    if (!stream && (!*colourSet || *colour != cells[i].Attributes)) {
      *colour = cells[i].Attributes;
      *colourSet = true;
      PutAttributes(fd, *colour);
    }
    char glyph[3];
    uint32_t length = PosixGlyphUtf8((uint8_t)cells[i].Char.AsciiChar, glyph);
    PosixOutBytes(fd, glyph, length);
  }
  if (stream) PosixStreamAdvance((uint32_t)count);
}

// The screen-buffer descriptor behind a handle, with the buffer size; fails
// with ERROR_INVALID_HANDLE for anything but a terminal.
bool ScreenOf(HANDLE handle, int* fd, COORD* size) {
  *fd = PosixFdOf(handle);
  if (*fd < 1 || !PosixWindowSize(*fd, size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// A terminal the layer does not draw on (a background job's) takes nothing.
bool Drawable(int fd) {
  COORD cursor;
  if (PosixCursorPosition(fd, &cursor)) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

}  // namespace

// Size from the window, cursor from memory (asked of the terminal once).
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                       CONSOLE_SCREEN_BUFFER_INFO* lpConsoleScreenBufferInfo) {
  int fd;
  COORD size, cursor;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  PosixWindowSizeNow(fd, &size);  // a changed window shows here
  if (lpConsoleScreenBufferInfo == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PosixCursorPosition(fd, &cursor)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // A window made smaller since the cursor was placed keeps it inside.
  if (cursor.X >= size.X) cursor.X = (SHORT)(size.X - 1);
  if (cursor.Y >= size.Y) cursor.Y = (SHORT)(size.Y - 1);
  CONSOLE_SCREEN_BUFFER_INFO* info = lpConsoleScreenBufferInfo;
  info->dwSize = size;
  info->dwCursorPosition = cursor;
  info->wAttributes = 0x07;
  info->srWindow.Left = 0;
  info->srWindow.Top = 0;
  info->srWindow.Right = (SHORT)(size.X - 1);
  info->srWindow.Bottom = (SHORT)(size.Y - 1);
  info->dwMaximumWindowSize = size;
  return TRUE;
}

// Draws the part of the target region that lies both in the buffer and in the
// source cells, row by row, and reports that part back in lpWriteRegion, as a
// console does. The cursor and colours of the terminal are left as they were.
BOOL WINAPI WriteConsoleOutputA(HANDLE hConsoleOutput, const CHAR_INFO* lpBuffer, COORD dwBufferSize,
                                COORD dwBufferCoord, PSMALL_RECT lpWriteRegion) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpBuffer == NULL || lpWriteRegion == NULL || dwBufferCoord.X < 0 || dwBufferCoord.Y < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SMALL_RECT wanted = *lpWriteRegion;
  int left = wanted.Left, top = wanted.Top, right = wanted.Right, bottom = wanted.Bottom;
  // The source block starts at dwBufferCoord and is as large as the region.
  int sourceRight = left + (dwBufferSize.X - dwBufferCoord.X) - 1;
  int sourceBottom = top + (dwBufferSize.Y - dwBufferCoord.Y) - 1;
  if (right > sourceRight) right = sourceRight;
  if (bottom > sourceBottom) bottom = sourceBottom;
  if (right > size.X - 1) right = size.X - 1;
  if (bottom > size.Y - 1) bottom = size.Y - 1;
  int firstX = left < 0 ? 0 : left, firstY = top < 0 ? 0 : top;
  lpWriteRegion->Left = (SHORT)firstX;
  lpWriteRegion->Top = (SHORT)firstY;
  lpWriteRegion->Right = (SHORT)right;
  lpWriteRegion->Bottom = (SHORT)bottom;
  if (right < firstX || bottom < firstY) return TRUE;  // nothing of it is on the screen
  if (!Drawable(fd)) return FALSE;

  bool stream = PosixStreamMode();
  if (!stream) PosixOutText(fd, "\x1b" "7");
  bool colourSet = false;
  WORD colour = 0;
  for (int y = firstY; y <= bottom; ++y) {
    int sourceX = dwBufferCoord.X + (firstX - left);
    int sourceY = dwBufferCoord.Y + (y - top);
    if (stream && !PosixStreamMoveTo(fd, firstX, y)) continue;  // behind the stream: lost
    if (!stream) PutCursorMove(fd, firstX, y);
    PutCells(fd, lpBuffer + (size_t)sourceY * (size_t)dwBufferSize.X + (size_t)sourceX,
             right - firstX + 1, &colourSet, &colour);
  }
  if (!stream) PosixOutText(fd, "\x1b[0m\x1b" "8");
  return TRUE;
}

// Only the scroll of the whole buffer up by one row (rows 1 to H-1 to row 0),
// which the terminal does itself with an index on its bottom row; the new
// bottom row is then drawn in the fill cell. The cursor keeps its cell.
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                       const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                       const CHAR_INFO* lpFill) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpScrollRectangle == NULL || lpFill == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SMALL_RECT* from = lpScrollRectangle;
  bool wholeBuffer = from->Left == 0 && from->Top == 1 && from->Right == size.X - 1 &&
                     from->Bottom == size.Y - 1 && dwDestinationOrigin.X == 0 &&
                     dwDestinationOrigin.Y == 0;
  if (lpClipRectangle != NULL) {
    const SMALL_RECT* clip = lpClipRectangle;
    wholeBuffer = wholeBuffer && clip->Left <= 0 && clip->Top <= 0 && clip->Right >= size.X - 1 &&
                  clip->Bottom >= size.Y - 1;
  }
  if (!wholeBuffer) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!Drawable(fd)) return FALSE;
  if (PosixStreamMode()) {
    PosixStreamScrolled();  // the stream's lines scroll by themselves
    return TRUE;
  }
  PosixOutText(fd, "\x1b" "7");
  PutCursorMove(fd, 0, size.Y - 1);
  if (size.Y > 1) PosixOutText(fd, "\x1b" "D");  // index on the bottom row scrolls
  PutCursorMove(fd, 0, size.Y - 1);
  bool colourSet = false;
  WORD colour = 0;
  for (int x = 0; x < size.X; ++x) PutCells(fd, lpFill, 1, &colourSet, &colour);
  PosixOutText(fd, "\x1b[0m\x1b" "8");
  return TRUE;
}

// Moves the terminal's cursor; a cell outside the buffer is refused.
BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (dwCursorPosition.X < 0 || dwCursorPosition.Y < 0 || dwCursorPosition.X >= size.X ||
      dwCursorPosition.Y >= size.Y) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PosixCursorPlace(fd, dwCursorPosition.X, dwCursorPosition.Y)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!PosixStreamMode()) PutCursorMove(fd, dwCursorPosition.X, dwCursorPosition.Y);
  return TRUE;
}

// A terminal cursor has no size the layer can read: 25, the console's default.
BOOL WINAPI GetConsoleCursorInfo(HANDLE hConsoleOutput, CONSOLE_CURSOR_INFO* lpConsoleCursorInfo) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpConsoleCursorInfo == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpConsoleCursorInfo->dwSize = 25;
  lpConsoleCursorInfo->bVisible = PosixCursorHidden() ? FALSE : TRUE;
  return TRUE;
}

// Shows or hides the cursor (DECTCEM); the size, 1 to 100, is checked and dropped.
BOOL WINAPI SetConsoleCursorInfo(HANDLE hConsoleOutput, const CONSOLE_CURSOR_INFO* lpConsoleCursorInfo) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpConsoleCursorInfo == NULL || lpConsoleCursorInfo->dwSize < 1 ||
      lpConsoleCursorInfo->dwSize > 100) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool hide = !lpConsoleCursorInfo->bVisible;
  if (!Drawable(fd)) return FALSE;
  if (!PosixStreamMode()) {
    PosixOutText(fd, hide ? "\x1b[?25l" : "\x1b[?25h");
    PosixCursorSetHidden(hide);
  }
  return TRUE;
}
