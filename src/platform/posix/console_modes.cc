// The console's handles and modes on a POSIX terminal.
//
// Emulates: GetStdHandle for descriptors 0, 1 and 2; GetConsoleMode and
// SetConsoleMode on a terminal, where the modes are recorded and read back.
// They change nothing on the terminal: Ctrl+C, Ctrl+\ and Ctrl+Z stay the
// signal keys, and line editing and echo stay the shell's, since a program
// that shares its terminal with the shell and with every other process of a
// pipeline must not take them away.
// Cannot: make an input mode do anything (no key is ever read); tell the
// input and output modes of two handles to one terminal apart beyond the
// three standard descriptors.
#include "platform/posix/services.h"

namespace {

// A new console's modes: cooked input (processed, line, echo), and output
// that is processed and wraps at the end of a line.
DWORD Modes[3] = {ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT,
                  ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT,
                  ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};

// The descriptor of a handle to a terminal, or -1 with ERROR_INVALID_HANDLE.
int TerminalFd(HANDLE handle) {
  int fd = PosixFdOf(handle);
  if (PosixIsTerminal(fd)) return fd;
  SetLastError(ERROR_INVALID_HANDLE);
  return -1;
}

}  // namespace

// Handles for the three standard descriptors, whether open or not.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
  if (nStdHandle == STD_INPUT_HANDLE) return PosixHandleOf(0);
  if (nStdHandle == STD_OUTPUT_HANDLE) return PosixHandleOf(1);
  if (nStdHandle == STD_ERROR_HANDLE) return PosixHandleOf(2);
  SetLastError(ERROR_INVALID_HANDLE);
  return INVALID_HANDLE_VALUE;
}

// The mode last set; fails with ERROR_INVALID_HANDLE on anything but a terminal.
BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  int fd = TerminalFd(hConsoleHandle);
  if (fd < 0) return FALSE;
  if (lpMode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpMode = Modes[fd];
  return TRUE;
}

// Records the mode. An input mode with echo but without line input is
// refused, as a console refuses it (it echoes only whole lines).
BOOL WINAPI SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode) {
  int fd = TerminalFd(hConsoleHandle);
  if (fd < 0) return FALSE;
  if (fd == 0 && (dwMode & ENABLE_ECHO_INPUT) && !(dwMode & ENABLE_LINE_INPUT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Modes[fd] = dwMode;
  return TRUE;
}
