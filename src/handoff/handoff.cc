// Typing a command into the console input: one key press and one key release
// per byte, written in one call, so the shell that started us reads the command
// as if it had been typed once we have ended.
#include "handoff/handoff.h"

#include <string.h>

#include "platform/win32.h"

namespace {

const uint32_t MaxTypedBytes = 130;  // two records per byte fill the array

}  // namespace

void TypeIntoConsole(TextView text) {
  if (text.length == 0) return;
  // Nothing longer is ever built; refusing it whole keeps the record array in
  // bounds and never types half a command.
  if (text.length > MaxTypedBytes) return;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);

  INPUT_RECORD records[2 * MaxTypedBytes];
  memset(records, 0, sizeof records);
  DWORD count = 0;
  const uint32_t n = text.length;
  for (uint32_t i = 0; i < n; ++i) {
    INPUT_RECORD& press = records[count++];
    press.EventType = KEY_EVENT;
    press.Event.KeyEvent.bKeyDown = TRUE;
    press.Event.KeyEvent.wRepeatCount = 1;
    press.Event.KeyEvent.wVirtualScanCode = 0;
    press.Event.KeyEvent.dwControlKeyState = 0;
    press.Event.KeyEvent.uChar.UnicodeChar = static_cast<unsigned char>(text.bytes[i]);
    INPUT_RECORD& release = records[count++];
    release = press;
    release.Event.KeyEvent.bKeyDown = FALSE;
  }
  WriteConsoleInputA(input, records, count, &count);
  Sleep(0);
}
