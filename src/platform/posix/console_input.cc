// The console input queue on a POSIX terminal: WriteConsoleInputA.
//
// Emulates: key presses written into the console input, as bytes pushed into
// the input queue of the terminal on standard input (typing.cc), where the
// shell that started the tool reads them once the tool has ended. Key
// releases carry no byte and are skipped; a repeat count types the byte that
// many times. The Enter key of a terminal sends one CR, which the terminal's
// ICRNL makes the end of the line; so a LF right after a CR (a console's
// line end) is not typed: it would end a second, empty line. Only a process
// in the foreground of its controlling terminal types: from the background
// the keys would go to whatever program the user runs meanwhile.
// Cannot: push anything where the kernel refuses TIOCSTI (Linux with
// dev.tty.legacy_tiocsti = 0, OpenBSD) or where standard input is not the
// slave side of the process's controlling terminal; carry virtual key codes, scan codes or any
// event other than a key with a character; type more than 1024 bytes at once.
#include "platform/posix/services.h"

namespace {

const size_t kMostKeys = 1024;

// The bytes one record types: its character, repeated, for a key press only.
uint32_t TypedCount(const INPUT_RECORD* record) {
  if (record->EventType != KEY_EVENT || !record->Event.KeyEvent.bKeyDown) return 0;
  WORD repeat = record->Event.KeyEvent.wRepeatCount;
  return repeat == 0 ? 1 : repeat;
}

// The typed bytes of the records into keys; false when they do not fit.
bool KeysOf(const INPUT_RECORD* records, DWORD count, char* keys, size_t* length) {
  *length = 0;
  for (DWORD i = 0; i < count; ++i) {
    char byte = records[i].Event.KeyEvent.uChar.AsciiChar;
    for (uint32_t n = TypedCount(&records[i]); n > 0; --n) {
      if (byte == '\n' && *length > 0 && keys[*length - 1] == '\r') continue;
      if (*length == kMostKeys) return false;
      keys[(*length)++] = byte;
    }
  }
  return true;
}

}  // namespace

// Types the characters of the key presses in order, in one instant of the
// terminal that no other run types into. Fails with nothing typed when the
// handle is not standard input on the slave side of the controlling terminal,
// the process is not in its foreground, the kernel refuses pushes, or another
// run kept the terminal too long; a push refused part-way leaves what went
// before it typed (PosixTypeKeys). *lpNumberOfEventsWritten counts the
// records taken.
BOOL WINAPI WriteConsoleInputA(HANDLE hConsoleInput, const INPUT_RECORD* lpBuffer, DWORD nLength,
                               LPDWORD lpNumberOfEventsWritten) {
  if (lpNumberOfEventsWritten != nullptr) *lpNumberOfEventsWritten = 0;
  int fd = PosixFdOf(hConsoleInput);
  if (fd != 0 || !PosixIsTerminal(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  char keys[kMostKeys];
  size_t length = 0;
  if ((lpBuffer == nullptr && nLength != 0) || !KeysOf(lpBuffer, nLength, keys, &length)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PosixStreamFlush(-1);  // what the console drew reaches the terminal before the keys
  DWORD error = 0;
  if (!PosixTypeKeys(fd, keys, length, &error)) {
    SetLastError(error);
    return FALSE;
  }
  if (lpNumberOfEventsWritten != nullptr) *lpNumberOfEventsWritten = nLength;
  return TRUE;
}
