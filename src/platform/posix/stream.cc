// The console's screen as a stream at the terminal's own cursor.
//
// Emulates: a console screen buffer that the tool draws on cell by cell at its
// cursor. Each drawn cell becomes its glyph where the terminal's cursor stands,
// and a line end goes out wherever the console's cursor has moved on to a later
// row, so that lines break and blank rows appear where the console has them
// (the blank row after a line that fills the width exactly, too). The cursor
// starts at the beginning of a line, where a shell leaves it after Enter, and
// is followed in memory over the cells drawn, the whole-buffer scrolls and the
// bytes that WriteFile sends to the same terminal. The console's default
// attribute 0x07 is the terminal's own colours and sends no escape sequence;
// another attribute is sent as SGR, and SGR 0 follows it. What is drawn is
// gathered and goes out in one write before anything else reaches the
// terminal, or when the buffer is full.
// Cannot: go back: a cell above or left of what was already sent is lost;
// know where the terminal's cursor really stands (after `printf abc` the
// first line starts in column 3 and breaks where a line from column 0 would);
// follow other processes' output, or escape sequences in WriteFile's bytes.
#include "platform/posix/late_storage.h"
#include "platform/posix/terminal.h"

namespace {

const WORD kDefaultAttributes = 0x07;
const WORD kReverseVideo = 0x4000;
const WORD kUnderscore = 0x8000;

struct StreamState {
  int fd;             // the terminal drawn on; -1 before the first call
  SHORT x, y;         // the console's cursor
  uint32_t scrolled;  // whole-buffer scrolls: buffer row y is stream line y + scrolled
  uint32_t line;      // where the terminal's cursor stands, in stream lines
  uint32_t column;    // and columns; the width itself while a wrap is due
};
StreamState Stream = {-1, 0, 0, 0, 0, 0};

// What waits for the terminal: where it goes and how much, with every other
// variable; the bytes themselves behind them all, in front of the heap's
// arena (a run that draws nothing never touches them). The usage screen is
// some 340 bytes: the tool's largest drawing goes out in one write.
struct Gathered {
  int fd;
  uint32_t length;
};
Gathered Out;
DOTFOLD_LATE_STORAGE_1 char OutBytes[1024];

void Send() {
  if (Out.length != 0) PosixWriteAll(Out.fd, OutBytes, Out.length);  // a failure is dropped
  Out.length = 0;
}

void Put(int fd, const char* bytes, size_t count) {
  if (Out.fd != fd) {
    Send();
    Out.fd = fd;
  }
  for (size_t i = 0; i < count; ++i) {
    if (Out.length == sizeof OutBytes) Send();
    OutBytes[Out.length++] = bytes[i];
  }
}

void PutNumber(int fd, uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[9 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Put(fd, digits + 10 - count, static_cast<size_t>(count));
}

// Console colour bits are blue 1, green 2, red 4; terminal colour numbers
// count red 1, green 2, blue 4.
uint32_t TerminalColour(uint32_t console) {
  return ((console & 1) << 2) | (console & 2) | ((console & 4) >> 2);
}

// SGR for every rendition of a cell from nothing; SGR 0 for the default.
void PutAttributes(int fd, WORD attributes) {
  Put(fd, "\x1b[0", 3);
  if ((attributes & 0xFF) != kDefaultAttributes) {
    uint32_t fore = attributes & 0x0F, back = (attributes >> 4) & 0x0F;
    Put(fd, ";", 1);
    PutNumber(fd, (fore & 8 ? 90 : 30) + TerminalColour(fore));
    Put(fd, ";", 1);
    PutNumber(fd, (back & 8 ? 100 : 40) + TerminalColour(back));
  }
  if (attributes & kReverseVideo) Put(fd, ";7", 2);
  if (attributes & kUnderscore) Put(fd, ";4", 2);
  Put(fd, "m", 1);
}

void Adopt(int fd) {
  if (Stream.fd < 0) Stream.fd = fd;
}

// Brings the terminal's cursor to a cell with line ends and blanks; false
// when the cell lies behind what was sent.
bool MoveTo(uint32_t line, uint32_t column) {
  if (line < Stream.line || (line == Stream.line && column < Stream.column)) return false;
  for (; Stream.line < line; ++Stream.line) {
    Put(Stream.fd, "\r\n", 2);  // the CR also ends a wrap the terminal holds back
    Stream.column = 0;
  }
  for (; Stream.column < column; ++Stream.column) Put(Stream.fd, " ", 1);
  return true;
}

// Where the terminal's cursor goes over bytes written to it: printable bytes
// (UTF-8 continuation bytes take no cell), CR, LF (with the ONLCR that a
// terminal has by default), BS and TAB. Other control bytes take no cell.
void Follow(const char* bytes, size_t count, uint32_t width) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r') {
      Stream.column = 0;
    } else if (byte == '\n') {
      Stream.line += 1;
      Stream.column = 0;
    } else if (byte == '\b') {
      if (Stream.column > 0) Stream.column -= 1;
      if (Stream.column >= width) Stream.column = width - 1;
    } else if (byte == '\t') {
      uint32_t next = (Stream.column / 8 + 1) * 8;
      Stream.column = next < width ? next : width - 1;
    } else if (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xC0)) {
      if (Stream.column >= width) {
        Stream.line += 1;
        Stream.column = 0;
      }
      Stream.column += 1;
    }
  }
}

}  // namespace

COORD PosixStreamCursor(int fd) {
  Adopt(fd);
  COORD cursor = {Stream.x, Stream.y};
  return cursor;
}

void PosixStreamPlace(int fd, SHORT x, SHORT y) {
  Adopt(fd);
  Stream.x = x;
  Stream.y = y;
}

// The terminal scrolls by itself when the stream's line ends reach its bottom.
void PosixStreamScrolled(int fd) {
  Adopt(fd);
  Stream.scrolled += 1;
}

void PosixStreamCells(int fd, int x, int y, const CHAR_INFO* cells, int count) {
  Adopt(fd);
  if (fd != Stream.fd) return;
  uint32_t line = static_cast<uint32_t>(y) + Stream.scrolled;
  int skip = 0;  // the cells behind the terminal's cursor
  if (line < Stream.line) return;
  if (line == Stream.line && static_cast<uint32_t>(x) < Stream.column)
    skip = static_cast<int>(Stream.column - static_cast<uint32_t>(x));
  if (skip >= count) return;
  MoveTo(line, static_cast<uint32_t>(x + skip));
  WORD attributes = kDefaultAttributes;
  for (int i = skip; i < count; ++i) {
    if (cells[i].Attributes != attributes) {
      attributes = cells[i].Attributes;
      PutAttributes(fd, attributes);
    }
    char glyph[3];
    uint32_t length = PosixGlyphUtf8(static_cast<uint8_t>(cells[i].Char.AsciiChar), glyph);
    Put(fd, glyph, length);
  }
  if (attributes != kDefaultAttributes) PutAttributes(fd, kDefaultAttributes);
  Stream.column += static_cast<uint32_t>(count - skip);
}

void PosixStreamFlush(int fd) {
  if (Stream.fd >= 0 && (fd == -1 || fd == Stream.fd)) {
    MoveTo(static_cast<uint32_t>(Stream.y) + Stream.scrolled, static_cast<uint32_t>(Stream.x));
  }
  Send();
}

// The cursor is kept inside the window; a line that went below its bottom
// row scrolled the terminal, as it scrolls a console.
void PosixStreamFollow(int fd, const char* bytes, size_t count) {
  COORD size;
  if (fd != Stream.fd || !PosixWindowSize(fd, &size)) return;
  Follow(bytes, count, static_cast<uint32_t>(size.X));
  if (Stream.line >= Stream.scrolled + static_cast<uint32_t>(size.Y))
    Stream.scrolled = Stream.line - static_cast<uint32_t>(size.Y - 1);
  Stream.y = static_cast<SHORT>(Stream.line - Stream.scrolled);
  Stream.x = static_cast<SHORT>(Stream.column < static_cast<uint32_t>(size.X) ? Stream.column
                                                                              : static_cast<uint32_t>(size.X) - 1);
}
