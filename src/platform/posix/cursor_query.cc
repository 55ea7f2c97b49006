// The cursor question: where the terminal's cursor is, asked once a run.
//
// Emulates: nothing of a console by itself; it is how the layer learns where
// the console's cursor starts. ESC[6n goes out with ESC[c behind it, so that
// the end of the answers is known at once (report_parser.h); keys typed
// meanwhile are kept as type-ahead, and answers still under way at exit are
// waited for, within a bound, and swallowed.
// Cannot: ask where the kernel would not take type-ahead back (the answer
// would cost the user's keys); keep a reply that arrives later than the bound
// from reaching the shell.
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

struct Question {
  int replyFd;       // where replies are read, or -1 before the question
  bool outstanding;  // asked, and the end of the replies has not come
  int64_t askedAt;
  PosixReplyParser parser;
};
Question Asked = {-1, false, 0, PosixReplyParser()};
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

// One read of the replies. A run stopped and sent on with bg reads the
// terminal from the background: what waits there now is the shell's, and a
// read would stop the process again with SIGTTIN. With SIGTTIN held back the
// kernel answers EIO instead, and the waiting ends. Async-signal-safe.
ssize_t ReadInForeground(char* bytes, size_t count) {
  sigset_t ttin, before;
  sigemptyset(&ttin);
  sigaddset(&ttin, SIGTTIN);
  sigprocmask(SIG_BLOCK, &ttin, &before);
  ssize_t got = PosixSysRead(Asked.replyFd, bytes, count);
  int error = errno;
  sigprocmask(SIG_SETMASK, &before, NULL);
  errno = error;
  return got;
}

// Reads replies until their end or the deadline. Async-signal-safe when keep is.
void ReadReplies(int64_t deadline, PosixKeepFunction keep) {
  while (!Asked.parser.ended) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd wait = {Asked.replyFd, POLLIN, 0};
    int ready = PosixSysPoll(&wait, 1, (int)left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(wait.revents & POLLIN)) break;
    char bytes[256];
    ssize_t got = ReadInForeground(bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    // A handler that ends the run reads on with the same parser: it must find
    // it between two reads, never halfway through one.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    PosixReplyFeed(&Asked.parser, bytes, (size_t)got, keep, NULL);
    sigprocmask(SIG_SETMASK, &before, NULL);
  }
  if (Asked.parser.ended) {
    Asked.outstanding = false;
    PosixReplyFinish(&Asked.parser, keep, NULL);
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

}  // namespace

// Asks the terminal; true with the 0-based cell when it told. False when it
// must not be asked (TERM, no way to read the answer, a kernel that would not
// take type-ahead back), or did not tell.
bool PosixAskCursor(int fd, COORD* position) {
  if (DumbTerminal()) return false;
  int io = FindReplyFd(fd);
  if (io < 0 || !KernelGivesBack(io)) return false;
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
  Asked.replyFd = io;
  PosixReplyStart(&Asked.parser);
  PosixOutText(io, "\x1b[6n\x1b[c");
  Asked.askedAt = NowMs();
  Asked.outstanding = true;
  if (!PosixOutFlush()) {
    Asked.outstanding = false;
    return false;
  }
  ReadReplies(Asked.askedAt + kDrawWaitMs, KeepAllocating);
  if (!Asked.parser.ended || !Asked.parser.reported) return false;
  uint32_t row = Asked.parser.row, column = Asked.parser.column;
  if (row == 0 || column == 0) return false;
  position->X = (SHORT)(column - 1 > 32767 ? 32767 : column - 1);
  position->Y = (SHORT)(row - 1 > 32767 ? 32767 : row - 1);
  return true;
}

bool PosixDumbTerminal() { return DumbTerminal(); }

// The way out: replies still under way are waited for until the bound, and
// swallowed; type-ahead read meanwhile is kept. Returns the descriptor that
// type-ahead goes back to, or -1. Async-signal-safe with inHandler set.
int PosixCursorSettle(bool inHandler) {
  if (Asked.replyFd < 0) return -1;
  if (Asked.outstanding) {
    ReadReplies(Asked.askedAt + kReplyBoundMs, inHandler ? KeepInHandler : KeepAllocating);
    Asked.outstanding = false;
    PosixReplyFinish(&Asked.parser, inHandler ? KeepInHandler : KeepAllocating, NULL);
  }
  return Asked.replyFd;
}

