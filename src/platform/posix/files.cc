// Files and errors: WriteFile on a descriptor, the last-error value, the error mode.
//
// Emulates: a synchronous Windows write that writes every byte or fails,
// whatever the descriptor is (terminal, file, pipe); a closed pipe as a failed
// write (SIGPIPE is ignored from the first write on); the thread's last-error
// value as one process-wide value; SetErrorMode as a stored number.
// Cannot: show or suppress any error box (there is none to show); give every
// errno a Windows code of its own (the rare ones become ERROR_GEN_FAILURE).
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

DWORD LastError = ERROR_SUCCESS;
UINT ErrorMode = 0;
bool PipeSignalIgnored = false;

// A closed pipe must come back as EPIPE, not end the process.
void IgnorePipeSignal() {
  if (PipeSignalIgnored) return;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
  PipeSignalIgnored = true;
}

}  // namespace

// The one errno translation of the layer. A pipe without a reader gives
// ERROR_NO_DATA ("the pipe is being closed"), which is what a Windows write to
// an anonymous pipe whose read end is gone reports. Nothing maps to 7, 9 or 10.
DWORD PosixErrorFromErrno(int error) {
  switch (error) {
    case EBADF: return ERROR_INVALID_HANDLE;
    case EPIPE: return ERROR_NO_DATA;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EIO: return ERROR_WRITE_FAULT;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EFAULT: return ERROR_INVALID_PARAMETER;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOTTY: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
  }
}

// A write loop in the manner of cat(1): a short write is finished, an
// interrupted one retried, a descriptor someone set non-blocking waited on.
size_t PosixWriteAll(int fd, const void* bytes, size_t count) {
  const char* next = (const char*)bytes;
  size_t done = 0;
  while (done < count) {
    ssize_t wrote = write(fd, next + done, count - done);
    if (wrote > 0) {
      done += (size_t)wrote;
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait = {fd, POLLOUT, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
    } else {
      if (wrote == 0) errno = EIO;  // a device that takes nothing will take nothing
      break;
    }
  }
  return done;
}

// Every byte or FALSE with the last error set; *lpNumberOfBytesWritten always
// tells how many reached the descriptor. Output to a terminal moves its cursor
// in ways the layer does not follow, so the next cursor question asks it.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  (void)lpOverlapped;  // never passed: every write is synchronous
  if (lpNumberOfBytesWritten != NULL) *lpNumberOfBytesWritten = 0;
  int fd = PosixFdOf(hFile);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpBuffer == NULL && nNumberOfBytesToWrite != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  IgnorePipeSignal();
  size_t done = 0;
  bool failed;
  if (nNumberOfBytesToWrite == 0) {
    failed = write(fd, lpBuffer, 0) < 0;  // still tells a closed descriptor
  } else {
    done = PosixWriteAll(fd, lpBuffer, nNumberOfBytesToWrite);
    failed = done != nNumberOfBytesToWrite;
  }
  int error = errno;
  if (done != 0 && PosixIsTerminal(fd)) PosixCursorState.known = false;
  if (lpNumberOfBytesWritten != NULL) *lpNumberOfBytesWritten = (DWORD)done;
  if (failed) {
    SetLastError(PosixErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

// Stores the mode and returns the one before; nothing else depends on it.
UINT WINAPI SetErrorMode(UINT uMode) {
  UINT previous = ErrorMode;
  ErrorMode = uMode;
  return previous;
}

void WINAPI SetLastError(DWORD dwErrCode) { LastError = dwErrCode; }

DWORD WINAPI GetLastError(void) { return LastError; }
