// The last-error value and the error mode on POSIX.
//
// Emulates: the thread's last-error value as one process-wide value (the
// layer runs on one thread); SetErrorMode as a stored number.
// Cannot: show or suppress any error box (there is none to show).
#include "platform/posix/services.h"

namespace {

DWORD LastError = ERROR_SUCCESS;
UINT ErrorMode = 0;

}  // namespace

// Stores the mode and returns the one before; nothing else depends on it.
UINT WINAPI SetErrorMode(UINT uMode) {
  UINT previous = ErrorMode;
  ErrorMode = uMode;
  return previous;
}

void WINAPI SetLastError(DWORD dwErrCode) { LastError = dwErrCode; }

DWORD WINAPI GetLastError(void) { return LastError; }
