// The console's cursor on a terminal: asked once, then followed in memory.
//
// Emulates: a console cursor the tool can read at any time. The terminal is
// asked where its cursor is once a run (ESC[6n, with ESC[c behind it so that
// the end of the replies is known at once); after that the layer follows its
// own output. Where the terminal cannot or must not be asked, the layer draws
// in stream mode: glyphs and line ends at wherever the terminal's cursor is,
// with a cursor of its own that only moves forward.
// Cannot: follow output of other processes to the same terminal; draw in
// stream mode anything above or left of what it already wrote; keep a reply
// that arrives later than the bound from reaching the shell.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/internal.h"
#include "platform/posix/report_parser.h"
#include "platform/posix/sys.h"

namespace {

// How long the drawing waits for the replies, and how long after the query
// the layer waits, at the latest at exit, for the end of late replies so that
// none of their bytes reaches the shell. A quarter second covers the round
// trip to a terminal across continents; a terminal that never answers costs
// the half second once a run.
const int kDrawWaitMs = 250;
const int kReplyBoundMs = 500;

enum Mode { kUndecided, kAddressed, kStream, kNothing };

struct CursorState {
  int mode;
  int fd;           // the terminal drawn on
  SHORT x, y;       // the tool's cursor (in stream mode the layer's own)
  bool wrapPending; // the terminal's cursor waits in the last column
  bool lineFeedReturns;  // the terminal's output turns LF into CR LF
  // Stream mode: lines counted from the first one drawn on.
  uint32_t scrolled;     // the buffer scrolls since then
  uint32_t streamLine;   // where the terminal's cursor stands
  uint32_t streamColumn;
  // The query.
  int replyFd;           // where replies are read, or -1
  bool outstanding;      // asked, and the end of the replies has not come
  int64_t askedAt;
  PosixReplyParser parser;
};
CursorState Cursor = {kUndecided, -1, 0, 0, false, true, 0, 0, 0, -1, false, 0, PosixReplyParser()};
int OpenedTty = -1;

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A descriptor to read the replies from: the terminal's own one when it is
// open for reading too, else /dev/tty when that is the same terminal.
int FindReplyFd(int fd) {
  int flags = PosixSysFcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDWR) return fd;
  if (OpenedTty >= 0) return OpenedTty;
  int tty = PosixSysOpen("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  struct stat mine, theirs;
  if (PosixSysFstat(fd, &mine) != 0 || PosixSysFstat(tty, &theirs) != 0 || mine.st_rdev != theirs.st_rdev) {
    PosixSysClose(tty);
    return -1;
  }
  OpenedTty = tty;
  return tty;
}

// TERM unset or dumb (Emacs shell buffers, editors' terminals): no escape
// sequence would be understood.
bool DumbTerminal() {
  const char* term = getenv("TERM");
  return term == NULL || term[0] == 0 || strcmp(term, "dumb") == 0;
}

// The kernel answers EFAULT to a push of no byte at all when it would take a
// real one, and EIO or EPERM when it refuses (dev.tty.legacy_tiocsti = 0).
bool KernelGivesBack(int fd) { return PosixSysPushByte(fd, NULL) != 0 && errno == EFAULT; }

// Outside a handler the store may grow, and no signal may come in halfway
// through an append (the handler appends too).
void KeepAllocating(void*, const char* bytes, size_t count) {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  PosixKeepTypeAhead(bytes, count, true);
  sigprocmask(SIG_SETMASK, &before, NULL);
}
void KeepInHandler(void*, const char* bytes, size_t count) { PosixKeepTypeAhead(bytes, count, false); }

// Reads replies until their end or the deadline. Async-signal-safe when keep is.
void ReadReplies(int64_t deadline, PosixKeepFunction keep) {
  while (!Cursor.parser.ended) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd wait = {Cursor.replyFd, POLLIN, 0};
    int ready = PosixSysPoll(&wait, 1, (int)left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(wait.revents & POLLIN)) break;
    char bytes[256];
    ssize_t got = PosixSysRead(Cursor.replyFd, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    // A handler that ends the run reads on with the same parser: it must find
    // it between two reads, never halfway through one.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    PosixReplyFeed(&Cursor.parser, bytes, (size_t)got, keep, NULL);
    sigprocmask(SIG_SETMASK, &before, NULL);
  }
  if (Cursor.parser.ended) {
    Cursor.outstanding = false;
    PosixReplyFinish(&Cursor.parser, keep, NULL);
  }
}

// What is already waiting in the input was typed before the question: it is
// the user's, whatever it looks like.
void TakeEarlyTypeAhead(int io) {
  for (;;) {
    struct pollfd wait = {io, POLLIN, 0};
    if (PosixSysPoll(&wait, 1, 0) <= 0 || !(wait.revents & POLLIN)) return;
    char bytes[256];
    ssize_t got = PosixSysRead(io, bytes, sizeof bytes);
    if (got <= 0) return;
    KeepAllocating(NULL, bytes, (size_t)got);
  }
}

// Asks the terminal; true with the 0-based cell when it told.
bool Ask(int io, COORD* position) {
  struct termios before;
  if (PosixSysTcgetattr(io, &before) != 0) return false;
  if ((before.c_lflag & (ICANON | ECHO)) != 0 || before.c_cc[VMIN] != 1) {
    // Kept so until exit: a late reply must neither echo nor wait for a line.
    struct termios quiet = before;
    quiet.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    if (!PosixSaveTerminal(io) || !PosixSetTerminal(io, &quiet)) return false;
  }
  TakeEarlyTypeAhead(io);
  Cursor.replyFd = io;
  PosixReplyStart(&Cursor.parser);
  PosixOutText(io, "\x1b[6n\x1b[c");
  Cursor.askedAt = NowMs();
  Cursor.outstanding = true;
  if (!PosixOutFlush()) {
    Cursor.outstanding = false;
    return false;
  }
  ReadReplies(Cursor.askedAt + kDrawWaitMs, KeepAllocating);
  if (!Cursor.parser.ended || !Cursor.parser.reported) return false;
  uint32_t row = Cursor.parser.row, column = Cursor.parser.column;
  if (row == 0 || column == 0) return false;
  position->X = (SHORT)(column - 1 > 32767 ? 32767 : column - 1);
  position->Y = (SHORT)(row - 1 > 32767 ? 32767 : row - 1);
  return true;
}

void StartStream() {
  Cursor.mode = kStream;
  Cursor.x = Cursor.y = 0;
  Cursor.scrolled = Cursor.streamLine = Cursor.streamColumn = 0;
}

// The first question of the run decides how the terminal is drawn on; a
// placement of the cursor before any question needs no query at all.
void Decide(int fd, bool placing) {
  Cursor.fd = fd;
  struct termios settings;
  if (PosixSysTcgetattr(fd, &settings) == 0) {
    Cursor.lineFeedReturns = (settings.c_oflag & OPOST) && (settings.c_oflag & ONLCR);
  }
  if (PosixInBackground(fd)) {
    Cursor.mode = kNothing;  // a background job leaves the terminal to the foreground
    return;
  }
  if (placing && !DumbTerminal()) {
    Cursor.mode = kAddressed;
    return;
  }
  int io = DumbTerminal() ? -1 : FindReplyFd(fd);
  COORD asked;
  if (io >= 0 && KernelGivesBack(io) && Ask(io, &asked)) {
    Cursor.mode = kAddressed;
    Cursor.x = asked.X;
    Cursor.y = asked.Y;
    Cursor.wrapPending = false;
    return;
  }
  StartStream();
}

// Where the terminal's cursor goes over bytes written to it: printable bytes
// (UTF-8 continuation bytes take no cell), CR, LF, BS and TAB. False at a
// byte the layer cannot follow (another control byte, an escape sequence).
bool Follow(const char* bytes, size_t count, COORD size, uint32_t* line, uint32_t* column, bool* wrap) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char byte = (unsigned char)bytes[i];
    if (byte == '\r') {
      *column = 0;
      *wrap = false;
    } else if (byte == '\n') {
      *line += 1;
      if (Cursor.lineFeedReturns) *column = 0;
      *wrap = false;
    } else if (byte == '\b') {
      if (*column > 0 && !*wrap) *column -= 1;
      *wrap = false;
    } else if (byte == '\t') {
      uint32_t next = (*column / 8 + 1) * 8;
      *column = next < (uint32_t)size.X ? next : (uint32_t)size.X - 1;
    } else if (byte == '\a' || (byte >= 0x80 && byte < 0xC0)) {
      // no cell
    } else if (byte < 0x20 || byte == 0x7F) {
      return false;
    } else {
      if (*wrap) {
        *line += 1;
        *column = 0;
        *wrap = false;
      }
      if (*column + 1 < (uint32_t)size.X) {
        *column += 1;
      } else {
        *wrap = true;
      }
    }
  }
  return true;
}

}  // namespace

// The tool's cursor: from memory once the terminal is decided. False for a
// terminal the layer does not draw on (a background job's).
bool PosixCursorPosition(int fd, COORD* position) {
  if (Cursor.mode == kUndecided) Decide(fd, false);
  if (Cursor.mode == kNothing) return false;
  position->X = Cursor.x;
  position->Y = Cursor.y;
  return true;
}

bool PosixStreamMode() { return Cursor.mode == kStream; }

bool PosixCursorPlace(int fd, SHORT x, SHORT y) {
  if (Cursor.mode == kUndecided) Decide(fd, true);
  if (Cursor.mode == kNothing) return false;
  Cursor.x = x;
  Cursor.y = y;
  Cursor.wrapPending = false;
  return true;
}

// Stream mode: one whole-buffer scroll; the tool's rows move up under it.
void PosixStreamScrolled() { Cursor.scrolled += 1; }

// Stream mode: brings the terminal's cursor to the cell (x, y), with line ends
// and blanks; false when that cell lies behind what was already written.
bool PosixStreamMoveTo(int fd, int x, int y) {
  uint32_t line = (uint32_t)y + Cursor.scrolled;
  if (line < Cursor.streamLine || (line == Cursor.streamLine && (uint32_t)x < Cursor.streamColumn)) {
    return false;
  }
  while (Cursor.streamLine < line) {
    PosixOutText(fd, Cursor.lineFeedReturns ? "\n" : "\r\n");
    Cursor.streamLine += 1;
    Cursor.streamColumn = 0;
  }
  while (Cursor.streamColumn < (uint32_t)x) {
    PosixOutBytes(fd, " ", 1);
    Cursor.streamColumn += 1;
  }
  return true;
}

// Stream mode: n glyphs were written at the terminal's cursor.
void PosixStreamAdvance(uint32_t cells) { Cursor.streamColumn += cells; }

// Before anything else reaches the terminal: a line end for the row the tool
// moved its cursor to, so the next output starts where the tool would have it.
void PosixStreamCatchUp() {
  if (Cursor.mode != kStream) return;
  uint32_t line = (uint32_t)Cursor.y + Cursor.scrolled;
  if (line > Cursor.streamLine) PosixStreamMoveTo(Cursor.fd, 0, Cursor.y);
}

// After bytes went to the terminal through WriteFile: the cursor follows them,
// as a console's cursor follows text written to it.
void PosixCursorFollowWrite(const char* bytes, size_t count) {
  COORD size;
  if (!PosixWindowSize(Cursor.fd, &size)) return;
  if (Cursor.mode == kAddressed) {
    uint32_t line = (uint32_t)Cursor.y, column = (uint32_t)Cursor.x;
    bool followed = Follow(bytes, count, size, &line, &column, &Cursor.wrapPending);
    if (!followed) {
      StartStream();  // lost: draw on from wherever the terminal is
      return;
    }
    Cursor.y = (SHORT)(line >= (uint32_t)size.Y ? size.Y - 1 : (int)line);
    Cursor.x = (SHORT)column;
  } else if (Cursor.mode == kStream) {
    bool wrap = false;
    if (!Follow(bytes, count, size, &Cursor.streamLine, &Cursor.streamColumn, &wrap)) {
      Cursor.streamColumn = 0;
    }
    if (Cursor.streamLine >= Cursor.scrolled + (uint32_t)size.Y) {
      Cursor.scrolled = Cursor.streamLine - (uint32_t)(size.Y - 1);
    }
    Cursor.y = (SHORT)(Cursor.streamLine - Cursor.scrolled);
    Cursor.x = (SHORT)(Cursor.streamColumn < (uint32_t)size.X ? Cursor.streamColumn : (uint32_t)size.X - 1);
  }
}

// The terminal drawn on, for the exit path; -1 when none.
int PosixCursorTerminal() { return Cursor.fd; }

// The way out: replies still under way are waited for until the bound, and
// swallowed; type-ahead read meanwhile is kept. Returns the descriptor that
// type-ahead goes back to, or -1. Async-signal-safe with inHandler set.
int PosixCursorSettle(bool inHandler) {
  if (Cursor.replyFd < 0) return -1;
  if (Cursor.outstanding) {
    ReadReplies(Cursor.askedAt + kReplyBoundMs, inHandler ? KeepInHandler : KeepAllocating);
    Cursor.outstanding = false;
    PosixReplyFinish(&Cursor.parser, inHandler ? KeepInHandler : KeepAllocating, NULL);
  }
  return Cursor.replyFd;
}

namespace {
volatile sig_atomic_t Hidden = 0;
}  // namespace

// The visibility the tool set (DECTCEM); a hidden cursor is shown at exit.
void PosixCursorSetHidden(bool hidden) { Hidden = hidden ? 1 : 0; }
bool PosixCursorHidden() { return Hidden != 0; }
