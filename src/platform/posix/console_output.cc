// The console screen buffer on a POSIX terminal: its size, cursor and cells.
//
// Emulates: GetConsoleScreenBufferInfo (the window is the whole buffer), the
// cells that WriteConsoleOutputA draws, the one whole-buffer scroll the tool
// makes, cursor placement, and the cursor's shape, all over the stream of
// stream.cc: the cells' glyphs at the terminal's own cursor, with line ends
// where the console's cursor moves to a later row.
// Cannot: read cells back (the terminal keeps no buffer the layer can read),
// redraw a cell already sent, scroll any other rectangle, fill a scrolled-in
// row with anything but the terminal's own blanks, or show or shape the
// terminal's cursor (the shape is recorded only: nothing is sent).
#include "platform/posix/services.h"

namespace {

CONSOLE_CURSOR_INFO CursorShape = {25, TRUE};  // a new console's cursor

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

}  // namespace

// Size from the window, cursor from memory.
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                       CONSOLE_SCREEN_BUFFER_INFO* lpConsoleScreenBufferInfo) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  PosixWindowSizeNow(fd, &size);  // a changed window shows here
  if (lpConsoleScreenBufferInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  COORD cursor = PosixStreamCursor(fd);
  // A window made smaller since the cursor was placed keeps it inside.
  if (cursor.X >= size.X) cursor.X = static_cast<SHORT>(size.X - 1);
  if (cursor.Y >= size.Y) cursor.Y = static_cast<SHORT>(size.Y - 1);
  CONSOLE_SCREEN_BUFFER_INFO* info = lpConsoleScreenBufferInfo;
  info->dwSize = size;
  info->dwCursorPosition = cursor;
  info->wAttributes = 0x07;
  info->srWindow.Left = 0;
  info->srWindow.Top = 0;
  info->srWindow.Right = static_cast<SHORT>(size.X - 1);
  info->srWindow.Bottom = static_cast<SHORT>(size.Y - 1);
  info->dwMaximumWindowSize = size;
  return TRUE;
}

// Draws the part of the target region that lies both in the buffer and in the
// source cells, row by row, and reports that part back in lpWriteRegion, as a
// console does. The console's cursor does not move.
BOOL WINAPI WriteConsoleOutputA(HANDLE hConsoleOutput, const CHAR_INFO* lpBuffer, COORD dwBufferSize,
                                COORD dwBufferCoord, PSMALL_RECT lpWriteRegion) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpBuffer == nullptr || lpWriteRegion == nullptr || dwBufferCoord.X < 0 || dwBufferCoord.Y < 0) {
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
  lpWriteRegion->Left = static_cast<SHORT>(firstX);
  lpWriteRegion->Top = static_cast<SHORT>(firstY);
  lpWriteRegion->Right = static_cast<SHORT>(right);
  lpWriteRegion->Bottom = static_cast<SHORT>(bottom);
  for (int y = firstY; y <= bottom && firstX <= right; ++y) {
    int sourceX = dwBufferCoord.X + (firstX - left);
    int sourceY = dwBufferCoord.Y + (y - top);
    PosixStreamCells(
        fd, firstX, y,
        lpBuffer + static_cast<size_t>(sourceY) * static_cast<size_t>(dwBufferSize.X) + static_cast<size_t>(sourceX),
        right - firstX + 1);
  }
  return TRUE;
}

// Only the scroll of the whole buffer up by one row (rows 1 to H-1 to row 0),
// which the terminal makes by itself at the stream's next line end. The
// cursor keeps its cell.
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE hConsoleOutput, const SMALL_RECT* lpScrollRectangle,
                                       const SMALL_RECT* lpClipRectangle, COORD dwDestinationOrigin,
                                       const CHAR_INFO* lpFill) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpScrollRectangle == nullptr || lpFill == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SMALL_RECT* from = lpScrollRectangle;
  bool wholeBuffer = from->Left == 0 && from->Top == 1 && from->Right == size.X - 1 &&
                     from->Bottom == size.Y - 1 && dwDestinationOrigin.X == 0 &&
                     dwDestinationOrigin.Y == 0;
  if (lpClipRectangle != nullptr) {
    const SMALL_RECT* clip = lpClipRectangle;
    wholeBuffer = wholeBuffer && clip->Left <= 0 && clip->Top <= 0 && clip->Right >= size.X - 1 &&
                  clip->Bottom >= size.Y - 1;
  }
  if (!wholeBuffer) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  PosixStreamScrolled(fd);
  return TRUE;
}

// Moves the console's cursor; a cell outside the buffer is refused.
BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (dwCursorPosition.X < 0 || dwCursorPosition.Y < 0 || dwCursorPosition.X >= size.X ||
      dwCursorPosition.Y >= size.Y) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PosixStreamPlace(fd, dwCursorPosition.X, dwCursorPosition.Y);
  return TRUE;
}

// The shape last set; a new console's is 25 and visible.
BOOL WINAPI GetConsoleCursorInfo(HANDLE hConsoleOutput, CONSOLE_CURSOR_INFO* lpConsoleCursorInfo) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpConsoleCursorInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpConsoleCursorInfo = CursorShape;
  return TRUE;
}

// Records the shape; a size outside 1 to 100 is refused, as a console refuses it.
BOOL WINAPI SetConsoleCursorInfo(HANDLE hConsoleOutput, const CONSOLE_CURSOR_INFO* lpConsoleCursorInfo) {
  int fd;
  COORD size;
  if (!ScreenOf(hConsoleOutput, &fd, &size)) return FALSE;
  if (lpConsoleCursorInfo == nullptr || lpConsoleCursorInfo->dwSize < 1 || lpConsoleCursorInfo->dwSize > 100) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CursorShape = *lpConsoleCursorInfo;
  return TRUE;
}
