// The fake console's calls: the Windows names the tool links against in tests.
//
// Sections: world and handles; process services; heap; console output; console
// input; files and errors; libraries; version information; reading the world
// back.
#include "fake/fake_console.h"

#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>


namespace fake {
namespace {

// The one world that all the calls below read and change; Reset replaces it whole.
World world;

// A run that ended in ExitProcess leaves its texts behind, as a real process
// does; they go with the next Reset, or here when the test program ends.
struct LeftoverBlocks {
  // Declared after world, this object is destroyed before it, so the set of blocks still exists
  // here.
  ~LeftoverBlocks() {
    for (void* block : world.heapBlocks) std::free(block);
    world.heapBlocks.clear();
  }
} leftoverBlocks;

// Points at the jump buffer of the innermost running Catch; null outside one.
jmp_buf* exitJump = nullptr;
// Carries the exit code across the jump, since longjmp itself passes a fixed 1.
int exitCode = -1;

// Handles are plain numbers that are compared and never dereferenced. Streams are numbered upwards
// from kStreamBase + 1.
const uintptr_t kScreen = 0x1000;
const uintptr_t kInput = 0x2000;
const uintptr_t kStreamBase = 0x3000;
const uintptr_t kVersionModule = 0x5000;
const uintptr_t kPlantedModule = 0x6000;

std::string HandleName(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (h == nullptr) return "null";
  if (h == INVALID_HANDLE_VALUE) return "invalid";
  if (v == kScreen) return "screen";
  if (v == kInput) return "input";
  if (v == kVersionModule) return "version.dll";
  if (v == kPlantedModule) return "planted.dll";
  // Streams count from 1: handle 0x3001 is "stream1" and stands for streams[0].
  if (v > kStreamBase && v <= kStreamBase + world.streams.size())
    return "stream" + std::to_string(v - kStreamBase);
  return "unknown";
}

Stream* StreamFor(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  // The pointer leads into the vector of streams, so it holds only until AddStream or Reset
  // changes that vector.
  if (v > kStreamBase && v <= kStreamBase + world.streams.size()) return &world.streams[v - kStreamBase - 1];
  return nullptr;
}

bool IsScreen(HANDLE h) { return reinterpret_cast<uintptr_t>(h) == kScreen; }
bool IsInput(HANDLE h) { return reinterpret_cast<uintptr_t>(h) == kInput; }

// The error that this call of `name` fails with, from the faults; 0 when it
// does not fail. Counts the call.
DWORD Injected(const char* name) {
  // Counts before the faults are searched, so nth is 1 for the first call after a Reset, and calls
  // that succeed count as well.
  int count = ++world.calls[name];
  for (const Fault& fault : world.faults) {
    if (fault.call != name) continue;
    // With nth 2, Times::Once fails the second call alone; otherwise the second and later calls
    // fail. The first fault in the list that matches gives the error.
    if (fault.times == Times::Once ? count == fault.nth : count >= fault.nth) return fault.error;
  }
  return 0;
}

// The error of the call being logged, set by Log and LogPlain.
DWORD injected = 0;

// The call enters the journal before its fault is looked up, so a failing call is recorded too.
// The value of injected lasts until the next logged call and has to be tested before that.
void Log(const char* name, HANDLE h, const std::string& detail) {
  world.journal.push_back(Call{name, HandleName(h), detail});
  injected = Injected(name);
}

void LogPlain(const char* name, const std::string& detail) {
  world.journal.push_back(Call{name, "", detail});
  injected = Injected(name);
}

// Sets the last error without a journal entry, unlike the SetLastError call. Callers that return a
// handle or pointer use it with a comma and then return nullptr.
BOOL Fail(DWORD error) {
  world.lastError = error;
  return FALSE;
}

// Cells lie row after row: (3,2) on a screen 80 wide is index 163. Callers must keep x and y
// inside the buffer, as nothing is checked here.
CHAR_INFO& Cell(int x, int y) { return world.screen.cells[static_cast<size_t>(y) * world.screen.width + x]; }

std::string Coord(COORD c) { return std::to_string(c.X) + "," + std::to_string(c.Y); }

std::string Rect(const SMALL_RECT& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

const char kVersionMagic[8] = {'F', 'A', 'K', 'E', 'V', 'E', 'R', 0};
// Bytes before the fixed file info: the marker at 0, the root's presence at 8 and its length at
// 12, four bytes each for the last two. GetFileVersionInfoA writes this layout and VerQueryValueA
// reads it.
const DWORD kVersionHeader = 16;

std::string Lower(std::string s) {
  // Changes A to Z alone, independent of the locale.
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::string ExecutableFolder() {
  size_t slash = world.moduleName.find_last_of('\\');
  // Keeps the closing backslash so that a file name can be appended directly; a module name
  // without a folder gives "".
  return slash == std::string::npos ? "" : world.moduleName.substr(0, slash + 1);
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string Call::Line() const {
  std::string line = name;
  if (!handle.empty()) line += " " + handle;
  if (!detail.empty()) line += " " + detail;
  return line;
}

World& W() { return world; }

HANDLE ScreenHandle() { return reinterpret_cast<HANDLE>(kScreen); }
HANDLE InputHandle() { return reinterpret_cast<HANDLE>(kInput); }
HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }

HANDLE AddStream() {
  // The stream is added first, so the new size is already its number, counted from 1.
  world.streams.emplace_back();
  return reinterpret_cast<HANDLE>(kStreamBase + world.streams.size());
}

Stream& StreamOf(HANDLE handle) {
  Stream* s = StreamFor(handle);
  if (s == nullptr) {
    std::fprintf(stderr, "fake: %s is no stream\n", HandleName(handle).c_str());
    std::abort();
  }
  return *s;
}

VS_FIXEDFILEINFO FixedInfo(WORD a, WORD b, WORD c, WORD d) {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = 0xFEEF04BD;
  info.dwStrucVersion = 0x00010000;
  // Two 16-bit parts share each 32-bit word, the first in the high half: 1 and 2 give 0x00010002.
  info.dwFileVersionMS = (static_cast<DWORD>(a) << 16) | b;
  info.dwFileVersionLS = (static_cast<DWORD>(c) << 16) | d;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  info.dwFileOS = 4;
  info.dwFileType = 1;
  return info;
}

void FailCall(const std::string& call, int nth, Times times, DWORD error) {
  // Faults add up and stay until Reset, so a test plants them after its Reset.
  world.faults.push_back(Fault{call, nth, times, error});
}

void Reset(int width, int height) {
  // The blocks must be freed before the world is replaced, because the set that lists them goes
  // with it.
  for (void* block : world.heapBlocks) std::free(block);
  // Also drops the journal, call counts, faults and streams; stream handles from before must not
  // be used again.
  world = World();
  world.screen.width = width;
  world.screen.height = height;
  CHAR_INFO blank;
  // Both characters share one union; clearing the wide one first leaves its upper byte zero once
  // the narrow one is set.
  blank.Char.UnicodeChar = 0;
  blank.Char.AsciiChar = ' ';
  blank.Attributes = 0x07;
  world.screen.cells.assign(static_cast<size_t>(width) * height, blank);
  world.stdIn = InputHandle();
  world.stdOut = ScreenHandle();
  world.stdErr = ScreenHandle();
  world.startup.cb = sizeof(STARTUPINFOA);
  VersionFile own;
  own.info = FixedInfo(DOTFOLD_VERSION_PARTS);  // the project's version, from the build
  // Entered under the module name of the fresh world. A test that renames the module afterwards
  // has to enter version data for the new name itself.
  world.versionFiles[world.moduleName] = own;
  SetCommandLine("Dotfold.exe");
}

void SetCommandLine(const std::string& commandLine) {
  world.commandLine.assign(commandLine.begin(), commandLine.end());
  // GetCommandLineA hands these bytes out as a C string, so the terminator must be stored with
  // them.
  world.commandLine.push_back('\0');
}

int Catch(void (*run)()) {
  jmp_buf here;
  // Keeping the outer buffer lets one Catch run inside another; it is put back on both ways out.
  jmp_buf* outer = exitJump;
  exitJump = &here;
  // Remains -1 when run returns without ExitProcess.
  int code = -1;
  // setjmp gives 0 on the direct call and 1 when ExitProcess jumps back here.
  if (setjmp(here) == 0) {
    run();
  } else {
    code = exitCode;
  }
  exitJump = outer;
  return code;
}

std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  for (int y = 0; y < world.screen.height; ++y) {
    std::string row;
    for (int x = 0; x < world.screen.width; ++x) row += Cell(x, y).Char.AsciiChar;
    // For a row of spaces the search gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> ScreenText() {
  std::vector<std::string> rows = ScreenRows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // Only blank rows at the top and bottom are dropped; those between lines of text stay. A blank
  // screen gives an empty list.
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  return std::vector<std::string>(rows.begin() + static_cast<long>(first), rows.end());
}

CHAR_INFO CellAt(int x, int y) { return Cell(x, y); }

void FillScreen(char ch, WORD attributes) {
  for (CHAR_INFO& c : world.screen.cells) {
    c.Char.UnicodeChar = 0;
    c.Char.AsciiChar = ch;
    c.Attributes = attributes;
  }
}

std::vector<std::string> JournalLines() {
  std::vector<std::string> lines;
  for (const Call& call : world.journal) lines.push_back(call.Line());
  return lines;
}

int Count(const std::string& name) {
  int n = 0;
  for (const Call& call : world.journal) n += call.name == name;
  return n;
}

std::string TypedText() {
  std::string text;
  for (size_t i = 0; i < world.input.records.size(); ++i) {
    const INPUT_RECORD& r = world.input.records[i];
    // Key releases are skipped, so a press followed by its release adds one character.
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) text += r.Event.KeyEvent.uChar.AsciiChar;
  }
  return text;
}

}  // namespace fake

using fake::W;
using namespace fake;

extern "C" {

// Process services

LPSTR WINAPI GetCommandLineA(void) {
  LogPlain("GetCommandLineA", "");
  // The pointer leads into the world's own buffer, which the next SetCommandLine or Reset
  // replaces.
  return W().commandLine.data();
}

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  LogPlain("SetConsoleCtrlHandler", add ? "add" : "remove");
  if (injected != 0) return Fail(injected);
  // Removing clears the stored handler, whichever handler is passed.
  W().ctrlHandler = add ? handler : nullptr;
  return TRUE;
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA info) {
  LogPlain("GetStartupInfoA", "");
  *info = W().startup;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  LogPlain("GetModuleFileNameA", module == nullptr ? "self" : "other");
  const std::string& own = W().moduleName;
  if (own.empty() || size == 0) {
    W().lastError = ERROR_NOT_SUPPORTED;
    return 0;
  }
  // The terminator needs one byte more. With size 4, "C:\T.exe" is cut to "C:\" and a NUL, and the
  // result is 4, the full size, which marks the cut. A name that fits returns its length without
  // the NUL.
  if (own.size() + 1 > size) {
    memcpy(name, own.data(), size - 1);
    name[size - 1] = '\0';
    W().lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  memcpy(name, own.c_str(), own.size() + 1);
  return static_cast<DWORD>(own.size());
}

// Records the wait without waiting, so tests run at full speed.
void WINAPI Sleep(DWORD ms) { LogPlain("Sleep", std::to_string(ms)); }

void WINAPI ExitProcess(UINT code) {
  LogPlain("ExitProcess", std::to_string(code));  // its strings are gone before the jump
  // ExitProcess must not return to its caller, and without a Catch there is nowhere to jump.
  if (exitJump == nullptr) {
    std::fprintf(stderr, "fake: ExitProcess(%u) outside fake::Catch\n", code);
    std::abort();
  }
  exitCode = static_cast<int>(code);
  longjmp(*exitJump, 1);
}

// Heap: counted, so a test can see that every text is released, and a world's
// leftovers (after an ExitProcess mid-run) are released by Reset.

HANDLE WINAPI GetProcessHeap(void) { return reinterpret_cast<HANDLE>(0x4000); }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  // Allocations are counted for the faults but kept out of the journal. A planted failure returns
  // null and leaves the last error as it was.
  if (Injected("HeapAlloc") != 0) return nullptr;
  // A request for 0 bytes takes 1, since malloc(0) may return null and null has to mean failure
  // here. The flag 0x8 asks for zeroed memory.
  void* block = (flags & 0x8) ? std::calloc(1, bytes == 0 ? 1 : bytes) : std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) W().heapBlocks.insert(block);
  return block;
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID block) {
  if (block == nullptr) return TRUE;
  // Nothing is erased for a foreign pointer or one already freed, so both abort the test.
  if (W().heapBlocks.erase(block) == 0) {
    std::fprintf(stderr, "fake: HeapFree of a block the heap never gave\n");
    std::abort();
  }
  std::free(block);
  return TRUE;
}

// Console output

HANDLE WINAPI GetStdHandle(DWORD which) {
  HANDLE h = INVALID_HANDLE_VALUE;
  const char* name = "?";
  if (which == STD_INPUT_HANDLE) h = W().stdIn, name = "STD_INPUT_HANDLE";
  if (which == STD_OUTPUT_HANDLE) h = W().stdOut, name = "STD_OUTPUT_HANDLE";
  if (which == STD_ERROR_HANDLE) h = W().stdErr, name = "STD_ERROR_HANDLE";
  LogPlain("GetStdHandle", name);
  // A null handle in the world is returned as it is and sets no error; an unknown selector ends
  // here with the invalid handle.
  if (h == INVALID_HANDLE_VALUE) W().lastError = ERROR_INVALID_HANDLE;
  return h;
}

BOOL WINAPI GetConsoleMode(HANDLE h, LPDWORD mode) {
  Log("GetConsoleMode", h, "");
  // The planted error is tested before the handle, so it wins even when the handle is wrong as
  // well. The other console calls keep this order.
  if (injected != 0) return Fail(injected);
  if (IsScreen(h)) return *mode = W().screen.mode, TRUE;
  if (IsInput(h)) return *mode = W().input.mode, TRUE;
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI SetConsoleMode(HANDLE h, DWORD mode) {
  Log("SetConsoleMode", h, std::to_string(mode));
  if (injected != 0) return Fail(injected);
  // The mode is stored without checking its bits, and GetConsoleMode reads the same value back.
  if (IsScreen(h)) return W().screen.mode = mode, TRUE;
  if (IsInput(h)) return W().input.mode = mode, TRUE;
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI GetConsoleCursorInfo(HANDLE h, CONSOLE_CURSOR_INFO* info) {
  Log("GetConsoleCursorInfo", h, "");
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  *info = W().screen.cursorInfo;
  return TRUE;
}

BOOL WINAPI SetConsoleCursorInfo(HANDLE h, const CONSOLE_CURSOR_INFO* info) {
  // The structure is read for the journal before any test, so info must not be null even in a call
  // meant to fail.
  Log("SetConsoleCursorInfo", h, std::to_string(info->dwSize) + (info->bVisible ? " visible" : " hidden"));
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  W().screen.cursorInfo = *info;
  return TRUE;
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE h, CONSOLE_SCREEN_BUFFER_INFO* info) {
  Log("GetConsoleScreenBufferInfo", h, "");
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  const Screen& s = W().screen;
  info->dwSize = COORD{static_cast<SHORT>(s.width), static_cast<SHORT>(s.height)};
  info->dwCursorPosition = s.cursor;
  info->wAttributes = s.attributes;
  // A window smaller than the buffer, as a real console has: the tool must
  // work on the whole buffer, not on the window.
  info->srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(s.width - 1), static_cast<SHORT>(s.height > 10 ? 9 : s.height - 1)};
  info->dwMaximumWindowSize = info->dwSize;
  return TRUE;
}

BOOL WINAPI WriteConsoleOutputA(HANDLE h, const CHAR_INFO* cells, COORD size, COORD from, PSMALL_RECT region) {
  std::string text;
  // The journal gets the whole source block, row after row with no breaks, including cells that
  // are clipped below. The array must therefore hold size.X times size.Y cells.
  for (int i = 0; i < size.X * size.Y; ++i) text += cells[i].Char.AsciiChar;
  Log("WriteConsoleOutputA", h,
      "size " + Coord(size) + " from " + Coord(from) + " to " + Rect(*region) + " \"" + text + "\"");
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  Screen& s = W().screen;
  SMALL_RECT r = *region;
  // Cuts the region at the last column and row: on a screen 80 wide a Right of 100 becomes 79.
  SHORT right = r.Right < s.width - 1 ? r.Right : static_cast<SHORT>(s.width - 1);
  SHORT bottom = r.Bottom < s.height - 1 ? r.Bottom : static_cast<SHORT>(s.height - 1);
  for (int y = r.Top; y <= bottom; ++y) {
    for (int x = r.Left; x <= right; ++x) {
      // Maps a screen cell back to the source block. With Left 5 and from.X 2, screen column 7
      // takes source column 4.
      int bx = from.X + (x - r.Left), by = from.Y + (y - r.Top);
      // Cells left of or above the screen, or past the end of the source, are skipped without
      // shifting the others.
      if (x < 0 || y < 0 || bx >= size.X || by >= size.Y) continue;
      Cell(x, y) = cells[by * size.X + bx];
    }
  }
  // The caller gets the cut right and bottom edges back; Left and Top stay as given.
  region->Right = right;
  region->Bottom = bottom;
  return TRUE;
}

BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE h, const SMALL_RECT* scroll, const SMALL_RECT* clip, COORD dest,
                                       const CHAR_INFO* fill) {
  Log("ScrollConsoleScreenBufferA", h,
      Rect(*scroll) + (clip ? " clip " + Rect(*clip) : std::string(" noclip")) + " to " + Coord(dest) +
          " fill '" + std::string(1, fill->Char.AsciiChar) + "' " + std::to_string(fill->Attributes));
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  Screen& s = W().screen;
  // The move reads from this copy, because source and target may overlap and the fill has already
  // changed the source by then.
  std::vector<CHAR_INFO> before = s.cells;
  auto inside = [&](int x, int y, const SMALL_RECT& r) {
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
  };
  SMALL_RECT whole{0, 0, static_cast<SHORT>(s.width - 1), static_cast<SHORT>(s.height - 1)};
  // Without a clip rectangle the whole buffer is the limit.
  SMALL_RECT limit = clip ? *clip : whole;
  // The source is filled, then the moved copy lands on top, all within the clip.
  for (int y = scroll->Top; y <= scroll->Bottom; ++y)
    for (int x = scroll->Left; x <= scroll->Right; ++x)
      if (inside(x, y, whole) && inside(x, y, limit)) Cell(x, y) = *fill;
  // Moving rows 1 to 24 up to row 0 has filled rows 1 to 24 by now; the copy then covers rows 0 to
  // 23, and row 24 alone keeps the fill.
  for (int y = scroll->Top; y <= scroll->Bottom; ++y) {
    for (int x = scroll->Left; x <= scroll->Right; ++x) {
      int tx = dest.X + (x - scroll->Left), ty = dest.Y + (y - scroll->Top);
      // The clip is tested on the target, so a cell may be moved in from outside the clip. Sources
      // beyond the buffer bring nothing, and the target then keeps what it has.
      if (!inside(x, y, whole) || !inside(tx, ty, whole) || !inside(tx, ty, limit)) continue;
      Cell(tx, ty) = before[static_cast<size_t>(y) * s.width + x];
    }
  }
  return TRUE;
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE h, COORD at) {
  Log("SetConsoleCursorPosition", h, Coord(at));
  if (injected != 0) return Fail(injected);
  if (!IsScreen(h)) return Fail(ERROR_INVALID_HANDLE);
  // Valid positions run from 0 to width - 1 and height - 1; a refused move leaves the cursor where
  // it was.
  if (at.X < 0 || at.Y < 0 || at.X >= W().screen.width || at.Y >= W().screen.height)
    return Fail(ERROR_INVALID_PARAMETER);
  W().screen.cursor = at;
  return TRUE;
}

// Console input

BOOL WINAPI WriteConsoleInputA(HANDLE h, const INPUT_RECORD* records, DWORD count, LPDWORD written) {
  Log("WriteConsoleInputA", h, std::to_string(count) + " records");
  if (injected != 0) return Fail(injected);
  *written = 0;
  if (!IsInput(h)) return Fail(ERROR_INVALID_HANDLE);
  // Records go behind those already waiting, all of them or none; TypedText reads them in this
  // order.
  W().input.records.insert(W().input.records.end(), records, records + count);
  *written = count;
  return TRUE;
}

// Files and errors

BOOL WINAPI WriteFile(HANDLE h, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  // Built from the count, so NUL bytes are kept. The bytes are read before any failure is decided
  // and must be valid even then.
  std::string data(static_cast<const char*>(bytes), count);
  Log("WriteFile", h, std::to_string(count) + " \"" + data + "\"" + (overlapped ? " overlapped" : ""));
  if (written != nullptr) *written = 0;
  if (IsScreen(h)) {
    // Tested separately from the stream branch, which has to count the attempt before it fails.
    if (injected != 0) return Fail(injected);
    // Text written to the console as a stream: shown at the cursor in the
    // console's own colours, CR and LF moving the cursor.
    Screen& s = W().screen;
    for (char c : data) {
      if (c == '\r') {
        s.cursor.X = 0;
      } else if (c == '\n') {
        // LF keeps the column. On the last row the cursor stays there, since this screen does not
        // scroll.
        if (s.cursor.Y + 1 < s.height) ++s.cursor.Y;
      } else {
        CHAR_INFO& cell = Cell(s.cursor.X, s.cursor.Y);
        cell.Char.UnicodeChar = 0;
        cell.Char.AsciiChar = c;
        cell.Attributes = s.attributes;
        // Wraps as soon as the last column is filled: after column 79 of 80 the cursor is already
        // at column 0 of the next row.
        if (++s.cursor.X == s.width) {
          s.cursor.X = 0;
          if (s.cursor.Y + 1 < s.height) ++s.cursor.Y;
        }
      }
    }
    if (written != nullptr) *written = count;
    return TRUE;
  }
  Stream* stream = StreamFor(h);
  if (stream == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Counted before the fault is applied, so failed writes are included, unlike in writes.
  stream->attempts++;
  if (injected != 0) {
    W().lastError = injected;
    // With failedWriteReturnsTrue the call claims success although nothing was stored: the written
    // count is still 0 and the last error is set.
    return stream->failedWriteReturnsTrue ? TRUE : FALSE;
  }
  // Leaves shortBy bytes unwritten: 10 with shortBy 3 stores 7. A count of 2 stores 0, because the
  // unsigned subtraction would wrap.
  DWORD n = count > stream->shortBy ? count - stream->shortBy : 0;
  stream->bytes.append(data, 0, n);
  // Writes are kept one by one beside the joined bytes, so a test can tell a single write from
  // several; one cut to 0 bytes adds an empty entry.
  stream->writes.push_back(data.substr(0, n));
  if (written != nullptr) *written = n;
  return TRUE;
}

UINT WINAPI SetErrorMode(UINT mode) {
  LogPlain("SetErrorMode", std::to_string(mode));
  // The caller gets the old mode back, so that it can restore it later.
  UINT previous = W().errorMode;
  W().errorMode = mode;
  return previous;
}

void WINAPI SetLastError(DWORD error) {
  LogPlain("SetLastError", std::to_string(error));
  W().lastError = error;
}

DWORD WINAPI GetLastError(void) {
  // Reading the error does not clear it.
  LogPlain("GetLastError", std::to_string(W().lastError));
  return W().lastError;
}

// Libraries: version.dll alone. Names compare in any case, as Windows
// compares them; a bare name gets ".dll". A bare name searched without
// LOAD_LIBRARY_SEARCH_SYSTEM32 looks in the executable's folder first, and so
// finds a planted library there; a full path finds what is at that path.

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  LogPlain("LoadLibraryExA", std::string("\"") + (name == nullptr ? "(null)" : name) + "\" " + Hex(flags));
  if (name == nullptr || file != nullptr) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  VersionLibrary& library = W().versionLibrary;
  std::string wanted = Lower(name);
  if (wanted == "version") wanted = "version.dll";
  // Tested before library.missing, so a planted library is found even when the system's own is
  // absent. It needs either a bare name without the system flag or the full path in the
  // executable's folder.
  bool planted = library.plantedBesideExe &&
                 ((wanted == "version.dll" && (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) == 0) ||
                  wanted == Lower(ExecutableFolder()) + "version.dll");
  if (planted) {
    library.plantedLoaded = true;
    return reinterpret_cast<HMODULE>(kPlantedModule);
  }
  if ((wanted != "version.dll" && wanted != "c:\\windows\\system32\\version.dll") || library.missing)
    return Fail(ERROR_MOD_NOT_FOUND), nullptr;
  // Counts open loads. GetProcAddress accepts the system module only while this is above 0, and
  // FreeLibrary takes one off.
  ++library.loads;
  return reinterpret_cast<HMODULE>(kVersionModule);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  // Windows passes an ordinal as a pointer value of at most 0xFFFF; such a value is a number and
  // must not be read as a string.
  bool ordinal = reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
  Log("GetProcAddress", module, ordinal ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                        : std::string("\"") + name + "\"");
  VersionLibrary& library = W().versionLibrary;
  bool system = reinterpret_cast<uintptr_t>(module) == kVersionModule && library.loads > 0;
  // The planted library is a valid module but offers no functions, so a lookup in it ends with
  // ERROR_PROC_NOT_FOUND.
  bool planted = reinterpret_cast<uintptr_t>(module) == kPlantedModule && library.plantedLoaded;
  if (!system && !planted) return Fail(ERROR_MOD_NOT_FOUND), nullptr;
  void (*found)(void) = nullptr;
  // The ordinal test comes first because lacks.count would read name as a string.
  if (system && !ordinal && library.lacks.count(name) == 0) {
    std::string call = name;
    // Hands out the fake's own functions, so calls through the pointer reach the same world and
    // journal as direct ones.
    if (call == "GetFileVersionInfoSizeA") found = reinterpret_cast<void (*)(void)>(GetFileVersionInfoSizeA);
    if (call == "GetFileVersionInfoA") found = reinterpret_cast<void (*)(void)>(GetFileVersionInfoA);
    if (call == "VerQueryValueA") found = reinterpret_cast<void (*)(void)>(VerQueryValueA);
  }
  if (found == nullptr) return Fail(ERROR_PROC_NOT_FOUND), nullptr;
  return reinterpret_cast<FARPROC>(found);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  Log("FreeLibrary", module, "");
  if (injected != 0) return Fail(injected);
  VersionLibrary& library = W().versionLibrary;
  // plantedLoaded stays set after the release, so a test can still see that the planted library
  // was loaded.
  if (reinterpret_cast<uintptr_t>(module) == kPlantedModule && library.plantedLoaded) return TRUE;
  // Releasing more often than loading fails, which keeps the count from going below 0.
  if (reinterpret_cast<uintptr_t>(module) != kVersionModule || library.loads == 0) return Fail(ERROR_MOD_NOT_FOUND);
  --library.loads;
  return TRUE;
}

// Version information: a file's version data is a small block that starts with
// a marker, the root block's presence and length, then the fixed file info.

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
  LogPlain("GetFileVersionInfoSizeA", std::string("\"") + path + "\"");
  *handle = 0;
  auto found = W().versionFiles.find(path);
  if (found == W().versionFiles.end()) return W().lastError = ERROR_FILE_NOT_FOUND, 0;
  if (!found->second.hasResource) return W().lastError = ERROR_RESOURCE_TYPE_NOT_FOUND, 0;
  // The same sum as the block built in GetFileVersionInfoA, so a buffer of this size takes all of
  // it; the two have to change together.
  return kVersionHeader + sizeof(VS_FIXEDFILEINFO) + found->second.extraBytes;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data) {
  LogPlain("GetFileVersionInfoA", std::string("\"") + path + "\" " + std::to_string(handle) + " " +
                                      std::to_string(size));
  if (injected != 0) return Fail(injected);
  auto found = W().versionFiles.find(path);
  if (found == W().versionFiles.end()) return Fail(ERROR_FILE_NOT_FOUND);
  const VersionFile& file = found->second;
  if (!file.hasResource) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  // Bytes not overwritten below, those of extraBytes, keep the filler 0xCD, so they differ from
  // zeroed memory.
  std::vector<unsigned char> block(kVersionHeader + sizeof(VS_FIXEDFILEINFO) + file.extraBytes, 0xCD);
  memcpy(block.data(), kVersionMagic, 8);
  // Widened to a DWORD so that it fills its four bytes in the block.
  DWORD hasRoot = file.hasRoot;
  memcpy(block.data() + 8, &hasRoot, 4);
  memcpy(block.data() + 12, &file.rootLength, 4);
  memcpy(block.data() + kVersionHeader, &file.info, sizeof(VS_FIXEDFILEINFO));
  // A buffer that is too small gets the start of the block and the call still succeeds; a larger
  // one keeps its remaining bytes unchanged.
  memcpy(data, block.data(), size < block.size() ? size : block.size());
  return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
  LogPlain("VerQueryValueA", std::string("\"") + subBlock + "\"");
  if (injected != 0) return Fail(injected);
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  // Only the root block "\" is answered, and only in data that starts with the marker. At least
  // eight bytes must be readable.
  if (memcmp(bytes, kVersionMagic, 8) != 0 || strcmp(subBlock, "\\") != 0) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  DWORD hasRoot;
  memcpy(&hasRoot, bytes + 8, 4);
  if (!hasRoot) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  // The length comes from the file's rootLength, not from the structure's size, so a test can
  // report a root of another length. The value points into the caller's block and is valid only as
  // long as that block is.
  memcpy(length, bytes + 12, 4);
  *value = const_cast<unsigned char*>(bytes + kVersionHeader);
  return TRUE;
}

}  // extern "C"
