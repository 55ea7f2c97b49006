// WriteFile on a descriptor.
//
// Emulates: a synchronous Windows write that writes every byte or fails,
// whatever the descriptor is (terminal, file, pipe); a closed pipe, or a file
// at its size limit (ulimit -f), as a failed write (SIGPIPE and SIGXFSZ are
// blocked for the run); a standard handle closed at start as an invalid handle.
// Text written to the terminal the console draws on follows what the console
// drew and moves the console's cursor, as on a console.
// Cannot: follow a cursor moved by escape sequences in the text.
#include <errno.h>

#include "platform/posix/services.h"

// Every byte or FALSE with the last error set; *lpNumberOfBytesWritten always
// tells how many reached the descriptor.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  (void)lpOverlapped;  // never passed: every write is synchronous
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  int fd = PosixFdOf(hFile);
  if (fd < 0 || PosixClosedAtStart(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool terminal = PosixIsTerminal(fd);
  if (terminal) PosixStreamFlush(fd);  // what the console drew comes first
  size_t done = 0;
  bool failed;
  if (nNumberOfBytesToWrite == 0) {
    failed = PosixSysWrite(fd, lpBuffer, 0) < 0;  // still tells a closed descriptor
  } else {
    done = PosixWriteAll(fd, lpBuffer, nNumberOfBytesToWrite);
    failed = done != nNumberOfBytesToWrite;
  }
  int error = errno;
  if (done != 0 && terminal) PosixStreamFollow(fd, static_cast<const char*>(lpBuffer), done);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  if (failed) {
    SetLastError(PosixErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}
