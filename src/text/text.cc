// Text storage on the process heap. Failures to get memory give the empty text:
// the tool never reports them and carries on with "no value".
#include "text/text.h"

#include <string.h>

#include "platform/win32.h"

TextView View(const char* zeroTerminated) {
  return TextView{zeroTerminated, static_cast<uint32_t>(strlen(zeroTerminated))};
}

TextView View(Text text) { return TextView{text.bytes, text.length}; }

Text EmptyText() { return Text{nullptr, 0, false}; }

bool IsEmpty(Text text) { return text.length == 0; }

Text BorrowedText(char* bytes, uint32_t length) {
  // Zero length drops the pointer, which keeps bytes NULL exactly when length is 0, and spares
  // IsEmpty a look at the pointer.
  return length == 0 ? EmptyText() : Text{bytes, length, true};
}

Text TextFrom(const char* bytes, uint32_t length) { return TextJoin({TextView{bytes, length}}); }

Text TextFrom(TextView view) { return TextJoin({view}); }

Text TextJoinPieces(const TextView* pieces, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += pieces[i].length;
  // The sum is 64-bit, so 32-bit lengths cannot wrap it. UINT32_MAX itself is refused because the
  // block takes one byte more, which would wrap to 0 in a 32-bit SIZE_T.
  if (total == 0 || total >= UINT32_MAX) return EmptyText();
  char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(total) + 1));
  if (bytes == nullptr) return EmptyText();
  char* at = bytes;
  for (uint32_t i = 0; i < count; ++i) {
    // An empty piece may carry a NULL pointer, which memcpy must not be given even for zero bytes.
    if (pieces[i].length != 0) memcpy(at, pieces[i].bytes, pieces[i].length);
    at += pieces[i].length;
  }
  *at = '\0';
  return Text{bytes, static_cast<uint32_t>(total), false};
}

void TextFree(Text* text) {
  if (text->bytes != nullptr && !text->borrowed) HeapFree(GetProcessHeap(), 0, text->bytes);
  *text = EmptyText();
}

uint32_t DecimalDigits(uint32_t number, char digits[10]) {
  char reversed[10];
  uint32_t count = 0;
  // The test comes last so that 0 still gives one digit. Digits come out lowest first: 305 is
  // stored as 5, 0, 3 and turned round below.
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (uint32_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}
