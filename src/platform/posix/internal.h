// What the files of the POSIX terminal layer offer each other, floor by floor.
//
// The layer makes a POSIX terminal stand in for a Windows console: the three
// standard file descriptors are the console's handles, the terminal's window is
// the screen buffer, and its input queue is the console input. Each floor calls
// only the floors beneath it; every system call goes through sys.h.
//   ground    descriptors.cc errors.cc write_loop.cc sys.cc
//   settings  settings.cc typeahead.cc terminal_out.cc
//   cursor    window.cc cursor_query.cc report_parser.cc, then cursor.cc
//   leaving   leave.cc signals.cc
//   services  files.cc console_modes.cc console_output.cc console_input.cc
//             version.cc process.cc memory.cc (cp437.cc and resource_reader.cc
//             are pure and serve them)
#ifndef DOTFOLD_PLATFORM_POSIX_INTERNAL_H
#define DOTFOLD_PLATFORM_POSIX_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include "platform/win32.h"

// 1 in a build under AddressSanitizer (gcc or clang), which takes the faults
// of the program for itself and checks every block that malloc gives.
#if defined(__SANITIZE_ADDRESS__)
#define DOTFOLD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOTFOLD_UNDER_ASAN 1
#endif
#endif
#ifndef DOTFOLD_UNDER_ASAN
#define DOTFOLD_UNDER_ASAN 0
#endif

// --- Ground: handles and the standard descriptors (descriptors.cc) -----------
// A standard handle is its file descriptor plus one, so that NULL is never a
// valid handle and INVALID_HANDLE_VALUE never names a descriptor.

int PosixFdOf(HANDLE handle);   // 0, 1 or 2; -1 for any other value
HANDLE PosixHandleOf(int fd);
// Run once from main before anything else: a standard descriptor closed at
// start gets /dev/null in its place and is remembered as closed.
void PosixTakeStandardFds();
bool PosixClosedAtStart(int fd);
// Whether any standard descriptor was a terminal when the process started.
bool PosixTerminalAtStart();
// isatty, remembered per standard descriptor; false for one closed at start.
bool PosixIsTerminal(int fd);
bool PosixInBackground(int fd);  // another process group holds its foreground
bool PosixInForeground(int fd);  // we hold its foreground

// --- Ground: errors (errors.cc) and the write loop (write_loop.cc) -----------

// The Windows system error code for an errno value. Never 0, and never one of
// the codes the tool treats as fatal (7, 9, 10).
DWORD PosixErrorFromErrno(int error);
// Writes all bytes, finishing partial writes and riding out EINTR and a
// non-blocking descriptor. Returns the bytes written; errno is kept on failure.
size_t PosixWriteAll(int fd, const void* bytes, size_t count);

// --- Settings: terminal settings (settings.cc) ------------------------------

// Records the settings of the terminal behind fd before the layer's first
// change. False when fd is no terminal.
bool PosixSaveTerminal(int fd);
// tcsetattr(TCSANOW) that never stops a background process on SIGTTOU.
bool PosixSetTerminal(int fd, const struct termios* settings);
// Puts every saved terminal back, without flushing its input. Async-signal-safe.
void PosixRestoreTerminals();
// After SIGCONT: the layer's own settings again on each terminal it changed
// whose foreground it holds. Async-signal-safe.
void PosixReapplyTerminals();

// --- Settings: type-ahead (typeahead.cc) -------------------------------------

void PosixKeepTypeAhead(const char* bytes, size_t count, bool mayAllocate);
size_t PosixTypeAheadLength();
// Pushes the kept bytes back (TIOCSTI) once.
void PosixGiveBackTypeAhead(int fd);

// --- Settings: gathered terminal output (terminal_out.cc) ---------------------

void PosixOutBytes(int fd, const char* bytes, size_t count);
void PosixOutText(int fd, const char* zeroTerminated);
void PosixOutNumber(int fd, uint32_t number);
// Writes what waits; true when all of it went out. Async-signal-safe.
bool PosixOutFlush();
uint32_t PosixOutFailures();  // flushes that did not go out whole

// --- Cursor: window size (window.cc) and the cursor (cursor.cc) --------------

bool PosixWindowSize(int fd, COORD* size);     // as last asked (once at first)
bool PosixWindowSizeNow(int fd, COORD* size);  // asked again after SIGWINCH
void PosixWindowChanged();                  // from the SIGWINCH handler
// The question (cursor_query.cc): asks once; true with the 0-based cell.
bool PosixAskCursor(int fd, COORD* position);
bool PosixDumbTerminal();  // TERM unset or dumb: no escape sequence is understood
// Waits, within the bound, for replies still under way and swallows them;
// the descriptor that type-ahead goes back to, or -1. Async-signal-safe with
// inHandler set.
int PosixCursorSettle(bool inHandler);

// The cursor (cursor.cc). The first call decides how the terminal is drawn on.
bool PosixCursorPosition(int fd, COORD* position);
bool PosixStreamMode();
bool PosixCursorPlace(int fd, SHORT x, SHORT y);  // false: not drawn on
void PosixStreamScrolled();
bool PosixStreamMoveTo(int fd, int x, int y);
void PosixStreamAdvance(uint32_t cells);
void PosixStreamCatchUp();
void PosixCursorFollowWrite(const char* bytes, size_t count);
void PosixCursorSetHidden(bool hidden);
bool PosixCursorHidden();
int PosixCursorTerminal();

// --- Leaving (leave.cc) and signals (signals.cc) ------------------------------

// Gives the terminal back: output flushed, late replies swallowed, type-ahead
// pushed back, settings restored. Once; async-signal-safe with inHandler set.
void PosixLeave(bool inHandler);
// Claims every signal that would end the process, SIGWINCH, and ignores
// SIGPIPE. Run once from main before the console is set up.
void PosixClaimSignals();
bool PosixAddCtrlHandler(PHANDLER_ROUTINE handler);
bool PosixRemoveCtrlHandler(PHANDLER_ROUTINE handler);
void PosixIgnoreCtrlC(bool ignore);

// --- Services' helpers --------------------------------------------------------

// The UTF-8 form of the glyph that the console shows for the byte (cp437.cc).
uint32_t PosixGlyphUtf8(uint8_t byte, char utf8[3]);
// Keeps argc and argv for GetCommandLineA (process.cc).
void PosixRecordArguments(int argc, char** argv);
// What main runs before the tool: arguments, standard descriptors, signals.
void PosixStartLayer(int argc, char** argv);

#endif  // DOTFOLD_PLATFORM_POSIX_INTERNAL_H
