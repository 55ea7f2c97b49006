// Text: a run of bytes in the ANSI code page that carries its own length.
//
// Empty text doubles as "no value" (no more arguments, an invalid address, no
// version). A non-empty text either owns a block on the process heap that always
// ends in one NUL byte beyond its length, so it can be passed where a C string is
// wanted, or borrows bytes that outlive it (the command tail and its arguments
// are pieces of the process command line) and has no NUL of its own. A text is
// released with TextFree by whoever received it, of either kind.
#ifndef DOTFOLD_TEXT_TEXT_H
#define DOTFOLD_TEXT_TEXT_H

#include <stdint.h>

struct Text {
  char* bytes;      // NULL exactly when length is 0
  uint32_t length;
  bool borrowed;    // the bytes belong to something else: TextFree leaves them alone
};

// A borrowed run of bytes: a piece of a text, or a constant.
struct TextView {
  const char* bytes;
  uint32_t length;
};

// A view of a NUL-terminated constant.
TextView View(const char* zeroTerminated);
TextView View(Text text);

Text EmptyText();
bool IsEmpty(Text text);

// A new text holding a copy of the bytes. Empty when length is 0 or when the
// heap cannot give the memory; the caller cannot tell the two apart.
Text TextFrom(const char* bytes, uint32_t length);
Text TextFrom(TextView view);

// A text that borrows the bytes: no copy and no memory, so it cannot fail. The
// bytes must outlive it.
Text BorrowedText(char* bytes, uint32_t length);

// A new text holding the `count` pieces one after the other; empty when memory
// is short.
Text TextJoinPieces(const TextView* pieces, uint32_t count);

// The same for a braced list of pieces, TextJoin({a, b, c}): the list becomes
// an array whose length the compiler knows, so no C++ library header is needed.
template <uint32_t Count>
Text TextJoin(const TextView (&pieces)[Count]) {
  return TextJoinPieces(pieces, Count);
}

// Releases the text's memory, if it owns any, and leaves it empty. Safe on an
// empty text.
void TextFree(Text* text);

// Decimal digits of a whole number, without sign or leading zeros.
// Writes at most 10 bytes into digits and returns how many.
uint32_t DecimalDigits(uint32_t number, char digits[10]);

#endif  // DOTFOLD_TEXT_TEXT_H
