// The console's handles and modes on a POSIX terminal.
//
// Emulates: GetStdHandle for descriptors 0, 1 and 2; GetConsoleMode and
// SetConsoleMode on a terminal (input mode bits become ICANON, ECHO and ISIG;
// an output mode is only remembered, since the layer places every cell
// itself); the settings are saved before the first change and put back at exit.
// Cannot: change the modes of a terminal from the background (the foreground
// program owns them then).
#include <errno.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

DWORD OutputModes[3] = {0, 3, 3};  // a new console's output mode is 3

// The descriptor of a handle to a terminal, or -1 with ERROR_INVALID_HANDLE.
int TerminalFd(HANDLE handle) {
  int fd = PosixFdOf(handle);
  if (PosixIsTerminal(fd)) return fd;
  SetLastError(ERROR_INVALID_HANDLE);
  return -1;
}

// The failure of a terminal call, as the last error.
BOOL Failed() {
  SetLastError(PosixErrorFromErrno(errno));
  return FALSE;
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

// Input: the mode bits the terminal's settings stand for. Output: the mode last
// set. Fails with ERROR_INVALID_HANDLE on anything but a terminal.
BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  int fd = TerminalFd(hConsoleHandle);
  if (fd < 0) return FALSE;
  if (lpMode == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fd != 0) {
    *lpMode = OutputModes[fd];
    return TRUE;
  }
  struct termios settings;
  if (PosixSysTcgetattr(fd, &settings) != 0) return Failed();
  DWORD mode = 0;
  if (settings.c_lflag & ISIG) mode |= ENABLE_PROCESSED_INPUT;
  if (settings.c_lflag & ICANON) mode |= ENABLE_LINE_INPUT;
  if (settings.c_lflag & ECHO) mode |= ENABLE_ECHO_INPUT;
  *lpMode = mode;
  return TRUE;
}

// Input: line input is ICANON, echo is ECHO, processed input is ISIG (with it
// off, Ctrl+C is a byte like any other). Input translation (CR to NL) is left
// as the terminal has it, so an Enter pushed into the queue still ends a line
// for the shell. Output: remembered only.
BOOL WINAPI SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode) {
  int fd = TerminalFd(hConsoleHandle);
  if (fd < 0) return FALSE;
  if (fd != 0) {
    OutputModes[fd] = dwMode;
    return TRUE;
  }
  if (PosixInBackground(fd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((dwMode & ENABLE_ECHO_INPUT) && !(dwMode & ENABLE_LINE_INPUT)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a console echoes only whole lines
    return FALSE;
  }
  struct termios settings;
  if (PosixSysTcgetattr(fd, &settings) != 0 || !PosixSaveTerminal(fd)) return Failed();
  tcflag_t on = 0;
  if (dwMode & ENABLE_PROCESSED_INPUT) on |= ISIG | IEXTEN;
  if (dwMode & ENABLE_LINE_INPUT) on |= ICANON;
  if (dwMode & ENABLE_ECHO_INPUT) on |= ECHO;
  settings.c_lflag = (settings.c_lflag & ~(tcflag_t)(ISIG | IEXTEN | ICANON | ECHO)) | on;
  if (!(dwMode & ENABLE_LINE_INPUT)) {
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  }
  return PosixSetTerminal(fd, &settings) ? TRUE : Failed();
}
