// The console input queue on a POSIX terminal: WriteConsoleInputA.
//
// Emulates: key presses written into the console input, as bytes pushed into
// the input queue of the terminal on standard input (TIOCSTI), where the shell
// that started the tool reads them once the tool has ended. Key releases carry
// no byte and are skipped; a repeat count pushes the byte that many times.
// Only a process in the terminal's foreground process group types: from the
// background the keys would go to whatever program the user runs meanwhile.
// Cannot: push anything where the kernel refuses TIOCSTI (Linux with
// dev.tty.legacy_tiocsti = 0, OpenBSD) or where standard input is not the
// process's controlling terminal; carry virtual key codes, scan codes or any
// event other than a key with a character.
#include <errno.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

// The bytes one record types: its character, repeated, for a key press only.
uint32_t TypedCount(const INPUT_RECORD* record) {
  if (record->EventType != KEY_EVENT || !record->Event.KeyEvent.bKeyDown) return 0;
  WORD repeat = record->Event.KeyEvent.wRepeatCount;
  return repeat == 0 ? 1 : repeat;
}

}  // namespace

// Pushes the characters of the key presses in order. Fails whole, with nothing
// pushed, when the handle is not standard input on a terminal, the process is
// not in its foreground, or the kernel refuses the first byte. *lpNumberOfEventsWritten counts the records taken.
BOOL WINAPI WriteConsoleInputA(HANDLE hConsoleInput, const INPUT_RECORD* lpBuffer, DWORD nLength,
                               LPDWORD lpNumberOfEventsWritten) {
  if (lpNumberOfEventsWritten != NULL) *lpNumberOfEventsWritten = 0;
  int fd = PosixFdOf(hConsoleInput);
  if (fd != 0 || !PosixIsTerminal(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpBuffer == NULL && nLength != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PosixInForeground(fd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  PosixStreamCatchUp();
  PosixOutFlush();  // what the console drew reaches the terminal before the keys
  // Keys the user typed during the run were typed before these: they go first.
  int typedOn = PosixCursorSettle(false);
  if (typedOn >= 0) PosixGiveBackTypeAhead(typedOn);
  for (DWORD i = 0; i < nLength; ++i) {
    char byte = lpBuffer[i].Event.KeyEvent.uChar.AsciiChar;
    for (uint32_t n = TypedCount(&lpBuffer[i]); n > 0; --n) {
      if (PosixSysPushByte(fd, &byte) != 0) {
        SetLastError(errno == EIO ? ERROR_ACCESS_DENIED : PosixErrorFromErrno(errno));
        return FALSE;
      }
    }
    if (lpNumberOfEventsWritten != NULL) *lpNumberOfEventsWritten = i + 1;
  }
  return TRUE;
}
