// The console screen buffer on a POSIX terminal: its size, cursor and cells.
//
// Emulates: GetConsoleScreenBufferInfo (the window is the whole buffer), cells
// drawn by WriteConsoleOutputA in the 16 console colours and the code page 437
// glyphs, the one whole-buffer scroll the tool makes, cursor placement, and the
// cursor's visibility. Every update saves the terminal's cursor and colours
// first and restores them afterwards, so the terminal's own state survives.
// Cannot: read cells back (the terminal keeps no buffer the layer can read),
// scroll any other rectangle, give the cursor a size (it always reports 25),
// keep a terminal's scroll region in mind (a scroll assumes the full window),
// or draw a glyph the terminal's font lacks.
#include <errno.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

// The console's attribute bits beyond the two colours.
const WORD kReverseVideo = 0x4000;
const WORD kUnderscore = 0x8000;

// Console colour bits are blue 1, green 2, red 4; terminal colour numbers
// count red 1, green 2, blue 4.
uint32_t TerminalColour(uint32_t console) {
  return ((console & 1) << 2) | (console & 2) | ((console & 4) >> 2);
}

// The SGR sequence that sets every rendition of a cell from nothing.
void PutAttributes(PosixOut* out, WORD attributes) {
  uint32_t fore = attributes & 0x0F, back = (attributes >> 4) & 0x0F;
  PosixOutText(out, "\x1b[0;");
  PosixOutNumber(out, (fore & 8 ? 90 : 30) + TerminalColour(fore));
  PosixOutText(out, ";");
  PosixOutNumber(out, (back & 8 ? 100 : 40) + TerminalColour(back));
  if (attributes & kReverseVideo) PosixOutText(out, ";7");
  if (attributes & kUnderscore) PosixOutText(out, ";4");
  PosixOutText(out, "m");
}

// CUP to a 0-based cell.
void PutCursorMove(PosixOut* out, int x, int y) {
  PosixOutText(out, "\x1b[");
  PosixOutNumber(out, (uint32_t)y + 1);
  PosixOutText(out, ";");
  PosixOutNumber(out, (uint32_t)x + 1);
  PosixOutText(out, "H");
}

// Draws a run of cells of one row, starting at the cell where the cursor stands.
void PutCells(PosixOut* out, const CHAR_INFO* cells, int count, bool* colourSet, WORD* colour) {
  for (int i = 0; i < count; ++i) {
    if (!*colourSet || *colour != cells[i].Attributes) {
      *colour = cells[i].Attributes;
      *colourSet = true;
      PutAttributes(out, *colour);
    }
    char glyph[3];
    uint32_t length = PosixGlyphUtf8((uint8_t)cells[i].Char.AsciiChar, glyph);
    PosixOutBytes(out, glyph, length);
  }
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

// After an update that did not reach the terminal whole, the cursor may stand
// anywhere: the next question goes to the terminal.
bool Finish(PosixOut* out) {
  if (PosixOutFinish(out)) return true;
  PosixCursorState.known = false;
  SetLastError(PosixErrorFromErrno(errno));
  return false;
}

}  // namespace

// Starts an empty update for the terminal behind fd.
void PosixOutStart(PosixOut* out, int fd) {
  out->fd = fd;
  out->failed = false;
  out->length = 0;
}

// Appends bytes, writing the buffer out first whenever it would overflow.
void PosixOutBytes(PosixOut* out, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (out->length == sizeof out->bytes) {
      if (PosixWriteAll(out->fd, out->bytes, out->length) != out->length) out->failed = true;
      out->length = 0;
    }
    out->bytes[out->length++] = bytes[i];
  }
}

void PosixOutText(PosixOut* out, const char* zeroTerminated) {
  size_t length = 0;
  while (zeroTerminated[length] != 0) ++length;
  PosixOutBytes(out, zeroTerminated, length);
}

// Decimal digits, no sign or padding.
void PosixOutNumber(PosixOut* out, uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[9 - count++] = (char)('0' + number % 10);
    number /= 10;
  } while (number != 0);
  PosixOutBytes(out, digits + 10 - count, (size_t)count);
}

bool PosixOutFinish(PosixOut* out) {
  if (out->length != 0 && PosixWriteAll(out->fd, out->bytes, out->length) != out->length) {
    out->failed = true;
  }
  out->length = 0;
  return !out->failed;
}

// Size from the window, cursor from memory or one cursor report. A terminal
// that never answered makes this fail at once for the rest of the run.
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                       CONSOLE_SCREEN_BUFFER_INFO* lpConsoleScreenBufferInfo) {
  int fd;
  COORD size, cursor;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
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

  static PosixOut out;
  PosixOutStart(&out, fd);
  PosixOutText(&out, "\x1b" "7");
  bool colourSet = false;
  WORD colour = 0;
  for (int y = firstY; y <= bottom; ++y) {
    int sourceX = dwBufferCoord.X + (firstX - left);
    int sourceY = dwBufferCoord.Y + (y - top);
    PutCursorMove(&out, firstX, y);
    PutCells(&out, lpBuffer + (size_t)sourceY * (size_t)dwBufferSize.X + (size_t)sourceX,
             right - firstX + 1, &colourSet, &colour);
  }
  PosixOutText(&out, "\x1b[0m\x1b" "8");
  return Finish(&out) ? TRUE : FALSE;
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
  static PosixOut out;
  PosixOutStart(&out, fd);
  PosixOutText(&out, "\x1b" "7");
  PutCursorMove(&out, 0, size.Y - 1);
  if (size.Y > 1) PosixOutText(&out, "\x1b" "D");  // index on the bottom row scrolls
  PutCursorMove(&out, 0, size.Y - 1);
  bool colourSet = false;
  WORD colour = 0;
  for (int x = 0; x < size.X; ++x) PutCells(&out, lpFill, 1, &colourSet, &colour);
  PosixOutText(&out, "\x1b[0m\x1b" "8");
  return Finish(&out) ? TRUE : FALSE;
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
  PosixOut out;
  PosixOutStart(&out, fd);
  PutCursorMove(&out, dwCursorPosition.X, dwCursorPosition.Y);
  if (!Finish(&out)) return FALSE;
  PosixCursorState.known = true;
  PosixCursorState.x = dwCursorPosition.X;
  PosixCursorState.y = dwCursorPosition.Y;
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
  lpConsoleCursorInfo->bVisible = PosixCursorState.hidden ? FALSE : TRUE;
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
  PosixOut out;
  PosixOutStart(&out, fd);
  PosixOutText(&out, hide ? "\x1b[?25l" : "\x1b[?25h");
  if (!Finish(&out)) return FALSE;
  PosixCursorState.hidden = hide;
  return TRUE;
}
