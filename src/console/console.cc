// The console text channel and the standard output channel.
//
// Console texts are not a byte stream: they are drawn as cells into the screen
// buffer at the console's cursor, and the cursor is moved by hand, so nothing of
// them ever reaches a file or a pipe. The cursor and the buffer size are read
// afresh for every operation, since the shell and standard output move the same
// cursor. Only standard output is a stream, and it carries the address alone.
#include "console/console.h"

#include <stdint.h>
#include <string.h>

HANDLE ConsoleHandle = nullptr;
HANDLE StdOutHandle = nullptr;
bool PendingWrap = false;

namespace {

// The colours of every cell the console channel writes or blanks: light grey
// on black, whatever colours the console itself is set to.
const DWORD ForeColor = 7;
const DWORD BackColor = 0;

const uint32_t CellBufferSize = 256;

// Error codes after which a standard output write ends the process at once.
bool IsFatalWriteError(DWORD error) {
  return error == ERROR_ARENA_TRASHED || error == ERROR_INVALID_BLOCK || error == ERROR_BAD_ENVIRONMENT;
}

WORD CellAttribute() { return static_cast<WORD>(((BackColor << 4) | ForeColor) & 0xFFFF); }

CHAR_INFO MakeCell(char byte, WORD attribute) {
  CHAR_INFO cell;
  cell.Char.UnicodeChar = 0;  // the byte below, with the other byte 0
  cell.Char.AsciiChar = byte;
  cell.Attributes = attribute;
  return cell;
}

// Scrolls the whole buffer up one row: the top row is lost, the bottom row
// becomes blanks. The cursor does not move.
void ScrollBufferUp() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleHandle, &info)) return;
  SMALL_RECT scroll = {0, 1, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
  COORD destination = {0, 0};
  CHAR_INFO fill = MakeCell(' ', CellAttribute());
  ScrollConsoleScreenBufferA(ConsoleHandle, &scroll, nullptr, destination, &fill);
}

// Moves the console's cursor; a pending wrap is then no longer pending.
void PlaceCursor(SHORT x, SHORT y) {
  COORD at = {x, y};
  SetConsoleCursorPosition(ConsoleHandle, at);
  PendingWrap = false;
}

// One guarded write of the bytes to standard output. A failed or short write is
// dropped unnoticed; only a damaged process environment or heap ends the run.
void StdOutWrite(const char* bytes, uint32_t count) {
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetLastError(0);
  DWORD written = 0;
  WriteFile(StdOutHandle, bytes, count, &written, nullptr);
  DWORD error = GetLastError();
  SetErrorMode(previous);
  if (IsFatalWriteError(error)) ExitProcess(255);
}

}  // namespace

void ResetChannelState() {
  ConsoleHandle = nullptr;
  StdOutHandle = nullptr;
  PendingWrap = false;
}

void SetUpConsole() {
  ConsoleHandle = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  StdOutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (GetConsoleMode(StdOutHandle, &mode)) ConsoleHandle = StdOutHandle;
  SetConsoleMode(ConsoleHandle, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  SetConsoleMode(input, 0);

  // Some hosts report a cursor of size 0, which is an invisible cursor: give it
  // a shape when neither handle reports one.
  CONSOLE_CURSOR_INFO cursor;
  if (GetConsoleCursorInfo(ConsoleHandle, &cursor) && cursor.dwSize != 0) return;
  if (GetConsoleCursorInfo(StdOutHandle, &cursor) && cursor.dwSize != 0) return;
  cursor.dwSize = 10;
  cursor.bVisible = TRUE;
  SetConsoleCursorInfo(ConsoleHandle, &cursor);
}

void AdoptStartupHandles() {
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if (startup.dwFlags & STARTF_USESTDHANDLES) StdOutHandle = startup.hStdOutput;
}

void ConsoleWrite(TextView text) {
  if (text.length == 0) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleHandle, &info)) return;
  int32_t x = info.dwCursorPosition.X;
  int32_t y = info.dwCursorPosition.Y;
  const int32_t width = info.dwSize.X;
  const int32_t height = info.dwSize.Y;
  if (width <= 0 || height <= 0) return;  // no cells to draw into
  const WORD attribute = CellAttribute();

  CHAR_INFO cells[CellBufferSize];
  uint32_t done = 0;
  while (done < text.length) {
    if (PendingWrap) {
      PendingWrap = false;
      ScrollBufferUp();  // y stays on the bottom row, now blank
    }
    uint32_t n = static_cast<uint32_t>(width - x);
    if (text.length - done < n) n = text.length - done;
    if (CellBufferSize < n) n = CellBufferSize;
    for (uint32_t i = 0; i < n; ++i) cells[i] = MakeCell(text.bytes[done + i], attribute);
    COORD size = {static_cast<SHORT>(n), 1};
    COORD origin = {0, 0};
    SMALL_RECT region = {static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(x + n - 1),
                         static_cast<SHORT>(y)};
    WriteConsoleOutputA(ConsoleHandle, cells, size, origin, &region);
    done += n;
    x += static_cast<int32_t>(n);
    if (x >= width) {
      x = 0;
      if (y + 1 == height)
        PendingWrap = true;
      else
        ++y;
    }
  }
  bool pending = PendingWrap;
  PlaceCursor(static_cast<SHORT>(x), static_cast<SHORT>(y));
  PendingWrap = pending;
}

void ConsoleNewLine() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(ConsoleHandle, &info)) return;
  SHORT y = info.dwCursorPosition.Y;
  if (y + 1 < info.dwSize.Y) {
    PlaceCursor(0, static_cast<SHORT>(y + 1));
    return;
  }
  bool pending = PendingWrap;
  PendingWrap = false;
  if (pending) ScrollBufferUp();
  ScrollBufferUp();
  PlaceCursor(0, y);
}

void StdOutWriteLine(TextView text) {
  if (text.length != 0) StdOutWrite(text.bytes, text.length);
  static const char LineEnd[2] = {13, 10};
  StdOutWrite(LineEnd, 2);
}

void StdOutWriteLinuxLine(TextView text) {
  Text ended = TextJoin({text, View("\n")});
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), ended.bytes, ended.length, &written, nullptr);
  TextFree(&ended);
}
