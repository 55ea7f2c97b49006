// State shared by the files of the POSIX terminal layer, and nothing else.
//
// The layer makes a POSIX terminal stand in for a Windows console: the three
// standard file descriptors are the console's handles, the terminal's window is
// the screen buffer, and its input queue is the console input. This header holds
// the few process-wide items the services share: the handle encoding, the saved
// terminal settings that are put back at exit, the layer's idea of where the
// terminal's cursor stands, and the one errno translation. It cannot give the
// terminal a scroll-back buffer of its own: the screen buffer is the window.
#ifndef DOTFOLD_PLATFORM_POSIX_INTERNAL_H
#define DOTFOLD_PLATFORM_POSIX_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"

// --- Handles (terminal.cc) ---------------------------------------------------
// A standard handle is its file descriptor plus one, so that NULL is never a
// valid handle and INVALID_HANDLE_VALUE never names a descriptor.

// The file descriptor of a standard handle, or -1 for any other value.
int PosixFdOf(HANDLE handle);

// The handle of file descriptor 0, 1 or 2.
HANDLE PosixHandleOf(int fd);

// True when the descriptor is a terminal. The answer is remembered per standard
// descriptor: the layer never reopens or moves them.
bool PosixIsTerminal(int fd);
bool PosixInBackground(int fd);

// --- Terminal settings (terminal.cc) -----------------------------------------

// Records the settings of the terminal behind fd the first time the layer is
// about to change them. Returns false when fd is no terminal.
bool PosixSaveTerminal(int fd);

// Puts every saved terminal back as it was found, with TCSANOW so that nothing
// queued in its input (typed ahead, or pushed by WriteConsoleInputA) is lost.
// Async-signal-safe; may run more than once.
void PosixRestoreTerminals();

// --- The cursor (terminal.cc) ------------------------------------------------
// Asking the terminal where its cursor is costs a round trip, so the layer
// follows its own output and asks only after output it cannot follow.

struct PosixCursor {
  bool known;     // x and y hold where the layer's own output left the cursor
  bool mute;      // the terminal failed to answer once; it is not asked again
  bool hidden;    // the layer hid the cursor (it is shown again at exit)
  SHORT x, y;     // 0-based column and row
};
extern PosixCursor PosixCursorState;

// Where the cursor of the terminal behind fd stands, from memory or from a
// cursor report (ESC[6n). False after a timeout, now and for the rest of the run.
bool PosixCursorPosition(int fd, COORD* position);

// The terminal's window size in cells; 80 x 24 when the terminal reports 0.
bool PosixWindowSize(int fd, COORD* size);

// --- Terminal output (console_output.cc) -------------------------------------
// One fixed buffer per update; a full buffer is written and refilled, so an
// ordinary update reaches the terminal with one write(2).

struct PosixOut {
  int fd;
  bool failed;
  uint32_t length;
  char bytes[4096];
};

void PosixOutStart(PosixOut* out, int fd);
void PosixOutBytes(PosixOut* out, const char* bytes, size_t count);
void PosixOutText(PosixOut* out, const char* zeroTerminated);
void PosixOutNumber(PosixOut* out, uint32_t number);
// Writes what is left; true when every byte of the update reached the terminal.
bool PosixOutFinish(PosixOut* out);

// Writes all bytes to fd, finishing partial writes and riding out EINTR and a
// non-blocking descriptor. Returns the bytes written; errno is kept on failure.
size_t PosixWriteAll(int fd, const void* bytes, size_t count);

// --- Code page 437 (cp437.cc) -----------------------------------------------

// The UTF-8 form of the glyph that the console shows for the byte; 1 to 3 bytes
// written into utf8, their number returned. Byte 0 is shown as a blank.
uint32_t PosixGlyphUtf8(uint8_t byte, char utf8[3]);

// --- Errors (files.cc) -------------------------------------------------------

// The Windows system error code for an errno value. Never 0, and never one of
// the codes the tool treats as fatal (7, 9, 10).
DWORD PosixErrorFromErrno(int error);

// --- Process (process.cc) ----------------------------------------------------

// Keeps argc and argv for GetCommandLineA. main calls it before anything else.
void PosixRecordArguments(int argc, char** argv);

// Claims SIGINT, SIGQUIT, SIGHUP and SIGTERM once, so that a signal that ends
// the process (no control handler took it) first restores the terminal.
void PosixGuardFatalSignals();

#endif  // DOTFOLD_PLATFORM_POSIX_INTERNAL_H
