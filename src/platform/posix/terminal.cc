// The console's handles and modes on a POSIX terminal, and its cursor.
//
// Emulates: GetStdHandle for descriptors 0, 1 and 2; GetConsoleMode and
// SetConsoleMode on a terminal (input mode bits become ICANON, ECHO and ISIG;
// an output mode is only remembered, since the layer places every cell itself);
// the terminal settings saved before the first change and put back at exit; the
// console's cursor, read with a cursor report and then followed in memory.
// Cannot: give a closed descriptor a NULL handle (the handle exists, its use
// fails); tell apart two handles to one terminal opened elsewhere; follow output
// of other processes to the same terminal; keep a typed-ahead byte when the
// kernel refuses to push it back (TIOCSTI); stop a late cursor report, after
// the timeout, from reaching whoever reads the terminal next.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

// What is known of one standard descriptor.
struct FdFacts {
  bool checked;
  bool terminal;
};
FdFacts StdFds[3];

// One terminal whose settings the layer changed, as it was found.
struct SavedTerminal {
  int fd;
  dev_t device;
  struct termios settings;
};
SavedTerminal Saved[3];
volatile sig_atomic_t SavedCount = 0;  // entries complete and ready to restore

DWORD OutputModes[3] = {0, 3, 3};  // a new console's output mode is 3

// Reading a cursor report: the whole wait, and how many stray bytes are kept.
// Half a second covers a remote terminal on a slow link; a terminal that never
// answers pays it once a run.
const int kReportTimeoutMs = 500;
const uint32_t kStrayLimit = 256;

// The descriptor a cursor report is read from: the terminal's own descriptor
// when it is open for reading too, else /dev/tty when that is the same terminal.
int ReportFd = -1;

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

PosixCursor PosixCursorState = {false, false, false, 0, 0};

// Standard handle n is descriptor n - 1; anything else names nothing.
int PosixFdOf(HANDLE handle) {
  uintptr_t value = (uintptr_t)handle;
  if (value >= 1 && value <= 3) return (int)(value - 1);
  return -1;
}

// The handle of a standard descriptor.
HANDLE PosixHandleOf(int fd) { return (HANDLE)(uintptr_t)(fd + 1); }

// isatty, asked once per standard descriptor.
bool PosixIsTerminal(int fd) {
  if (fd < 0 || fd > 2) return false;
  if (!StdFds[fd].checked) {
    StdFds[fd].terminal = isatty(fd) == 1;
    StdFds[fd].checked = true;
  }
  return StdFds[fd].terminal;
}

// Saves the terminal behind fd unless the same terminal is saved already.
bool PosixSaveTerminal(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return false;
  for (int i = 0; i < SavedCount; ++i) {
    if (Saved[i].device == facts.st_rdev) return true;
  }
  if (SavedCount >= 3) return false;
  SavedTerminal* entry = &Saved[SavedCount];
  if (tcgetattr(fd, &entry->settings) != 0) return false;
  entry->fd = fd;
  entry->device = facts.st_rdev;
  SavedCount = SavedCount + 1;
  PosixGuardFatalSignals();
  return true;
}

// True when fd is our controlling terminal and another process group holds its
// foreground: changing its settings, or reading a reply from it, would stop us
// (SIGTTOU, SIGTTIN) until the shell brings us back. A terminal that is not ours
// to control has no foreground for us to miss.
bool PosixInBackground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground != -1 && foreground != getpgrp();
}

// TCSANOW, never TCSAFLUSH: the input queue belongs to whoever reads next.
void PosixRestoreTerminals() {
  for (int i = SavedCount - 1; i >= 0; --i) {
    tcsetattr(Saved[i].fd, TCSANOW, &Saved[i].settings);
  }
  if (PosixCursorState.hidden) {
    static const char kShow[] = "\x1b[?25h";
    for (int fd = 1; fd <= 2; ++fd) {
      if (PosixIsTerminal(fd)) {
        PosixWriteAll(fd, kShow, sizeof kShow - 1);
        break;
      }
    }
    PosixCursorState.hidden = false;
  }
}

// The window size; a terminal that reports 0 (a serial line) counts as 80 x 24.
bool PosixWindowSize(int fd, COORD* size) {
  if (!PosixIsTerminal(fd)) return false;
  struct winsize window;
  if (ioctl(fd, TIOCGWINSZ, &window) != 0) window.ws_col = window.ws_row = 0;
  int columns = window.ws_col ? window.ws_col : 80;
  int rows = window.ws_row ? window.ws_row : 24;
  size->X = (SHORT)(columns > 32767 ? 32767 : columns);
  size->Y = (SHORT)(rows > 32767 ? 32767 : rows);
  return true;
}

namespace {

// A descriptor for both ends of the report, or -1.
int FindReportFd(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDWR) return fd;
  if (ReportFd >= 0) return ReportFd;
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  struct stat mine, theirs;
  if (fstat(fd, &mine) != 0 || fstat(tty, &theirs) != 0 || mine.st_rdev != theirs.st_rdev) {
    close(tty);
    return -1;
  }
  ReportFd = tty;
  return tty;
}

// Picks the reply ESC [ row ; col R out of what the terminal sends, keeping
// every other byte (the user typing ahead) in order.
struct ReportReader {
  int state;            // 0 idle, 1 ESC, 2 ESC [, 3 row digits, 4 ';', 5 column digits
  uint32_t row, column;
  char pending[24];     // the bytes of a reply begun but not finished
  uint32_t pendingLength;
  char stray[kStrayLimit];
  uint32_t strayLength;
  bool done;
};

void KeepStray(ReportReader* reader, const char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count && reader->strayLength < kStrayLimit; ++i) {
    reader->stray[reader->strayLength++] = bytes[i];
  }
}

// Feeds one byte. A byte that breaks a reply hands the reply's bytes to the
// stray bytes and is looked at again as a possible start.
void ReadReportByte(ReportReader* reader, char byte) {
  for (;;) {
    int state = reader->state;
    bool digit = byte >= '0' && byte <= '9';
    bool fits = reader->pendingLength < sizeof reader->pending;
    if (state == 0 && byte == '\x1b') {
      reader->state = 1;
    } else if (state == 0) {
      KeepStray(reader, &byte, 1);
      return;
    } else if (state == 1 && byte == '[') {
      reader->state = 2;
      reader->row = reader->column = 0;
    } else if ((state == 2 || state == 3) && digit && fits) {
      reader->row = reader->row * 10 + (uint32_t)(byte - '0');
      if (reader->row > 99999) reader->row = 99999;
      reader->state = 3;
    } else if (state == 3 && byte == ';') {
      reader->state = 4;
    } else if ((state == 4 || state == 5) && digit && fits) {
      reader->column = reader->column * 10 + (uint32_t)(byte - '0');
      if (reader->column > 99999) reader->column = 99999;
      reader->state = 5;
    } else if (state == 5 && byte == 'R') {
      reader->done = true;
      reader->state = 0;
      reader->pendingLength = 0;
      return;
    } else {
      KeepStray(reader, reader->pending, reader->pendingLength);
      reader->pendingLength = 0;
      reader->state = 0;
      continue;  // the breaking byte may begin a reply of its own
    }
    reader->pending[reader->pendingLength++] = byte;
    return;
  }
}

// Sends ESC[6n and waits for the reply; the terminal must not echo or collect
// lines meanwhile. Bytes typed ahead are pushed back into the input queue.
bool AskCursor(int fd, COORD* position) {
  int io = FindReportFd(fd);
  if (io < 0 || PosixInBackground(io)) return false;  // a background job draws nothing
  struct termios before;
  if (tcgetattr(io, &before) != 0) return false;
  bool changed = (before.c_lflag & (ICANON | ECHO)) != 0;
  if (changed) {
    struct termios quiet = before;
    quiet.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    if (!PosixSaveTerminal(io) || tcsetattr(io, TCSANOW, &quiet) != 0) return false;
  }
  static const char kQuery[] = "\x1b[6n";
  static ReportReader reader;  // 300 bytes, kept off the stack of a small call
  reader = ReportReader();
  if (PosixWriteAll(io, kQuery, sizeof kQuery - 1) == sizeof kQuery - 1) {
    int64_t deadline = NowMs() + kReportTimeoutMs;
    while (!reader.done) {
      int64_t left = deadline - NowMs();
      if (left <= 0) break;
      struct pollfd wait = {io, POLLIN, 0};
      int ready = poll(&wait, 1, (int)left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(wait.revents & POLLIN)) break;
      char bytes[64];
      ssize_t got = read(io, bytes, sizeof bytes);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) ReadReportByte(&reader, bytes[i]);
    }
  }
  KeepStray(&reader, reader.pending, reader.pendingLength);
  if (changed) tcsetattr(io, TCSANOW, &before);
  for (uint32_t i = 0; i < reader.strayLength; ++i) {
    if (ioctl(io, TIOCSTI, &reader.stray[i]) != 0) break;  // refused: the rest is lost
  }
  if (!reader.done || reader.row == 0 || reader.column == 0) return false;
  position->X = (SHORT)(reader.column - 1 > 32767 ? 32767 : reader.column - 1);
  position->Y = (SHORT)(reader.row - 1 > 32767 ? 32767 : reader.row - 1);
  return true;
}

}  // namespace

// The remembered cursor when the layer's own output placed it, else one report.
bool PosixCursorPosition(int fd, COORD* position) {
  PosixCursor* cursor = &PosixCursorState;
  if (cursor->mute) return false;
  if (!cursor->known) {
    COORD asked;
    if (!AskCursor(fd, &asked)) {
      cursor->mute = true;
      return false;
    }
    cursor->x = asked.X;
    cursor->y = asked.Y;
    cursor->known = true;
  }
  position->X = cursor->x;
  position->Y = cursor->y;
  return true;
}

// Handles for the three standard descriptors, whether open or not.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
  if (nStdHandle == STD_INPUT_HANDLE) return PosixHandleOf(0);
  if (nStdHandle == STD_OUTPUT_HANDLE) return PosixHandleOf(1);
  if (nStdHandle == STD_ERROR_HANDLE) return PosixHandleOf(2);
  SetLastError(ERROR_INVALID_HANDLE);
  return INVALID_HANDLE_VALUE;
}

// Input: the mode bits the terminal's settings stand for. Output: the mode last
// set. Fails with ERROR_INVALID_HANDLE on anything but a terminal.
BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  int fd = PosixFdOf(hConsoleHandle);
  if (!PosixIsTerminal(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpMode == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fd != 0) {
    *lpMode = OutputModes[fd];
    return TRUE;
  }
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    SetLastError(PosixErrorFromErrno(errno));
    return FALSE;
  }
  DWORD mode = 0;
  if (settings.c_lflag & ISIG) mode |= ENABLE_PROCESSED_INPUT;
  if (settings.c_lflag & ICANON) mode |= ENABLE_LINE_INPUT;
  if (settings.c_lflag & ECHO) mode |= ENABLE_ECHO_INPUT;
  *lpMode = mode;
  return TRUE;
}

// Input: line input is ICANON, echo is ECHO, processed input is ISIG (with it
// off, Ctrl+C is a byte like any other). Input translation (CR to NL) is left
// as the terminal has it, so an Enter pushed into the queue still ends a line
// for the shell. Output: remembered only.
BOOL WINAPI SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode) {
  int fd = PosixFdOf(hConsoleHandle);
  if (!PosixIsTerminal(fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fd != 0) {
    OutputModes[fd] = dwMode;
    return TRUE;
  }
  if (PosixInBackground(fd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((dwMode & ENABLE_ECHO_INPUT) && !(dwMode & ENABLE_LINE_INPUT)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a console echoes only whole lines
    return FALSE;
  }
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0 || !PosixSaveTerminal(fd)) {
    SetLastError(PosixErrorFromErrno(errno));
    return FALSE;
  }
  tcflag_t on = 0;
  if (dwMode & ENABLE_PROCESSED_INPUT) on |= ISIG | IEXTEN;
  if (dwMode & ENABLE_LINE_INPUT) on |= ICANON;
  if (dwMode & ENABLE_ECHO_INPUT) on |= ECHO;
  settings.c_lflag = (settings.c_lflag & ~(tcflag_t)(ISIG | IEXTEN | ICANON | ECHO)) | on;
  if (!(dwMode & ENABLE_LINE_INPUT)) {
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  }
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    SetLastError(PosixErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
