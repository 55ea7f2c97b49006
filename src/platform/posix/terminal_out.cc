// Terminal output, gathered: what the console calls draw waits in one buffer
// and reaches the terminal in one write when something whose order matters
// comes (a cursor query, a WriteFile or typing into the same terminal, exit,
// a fatal signal), or when the buffer is full.
//
// Emulates: a console update that appears whole.
// Cannot: report a failed write to the call that drew (it has returned); the
// failure shows at the flush, and the followed cursor is given up then.
#include <signal.h>

#include "platform/posix/internal.h"

namespace {

struct Pending {
  int fd;
  volatile uint32_t length;
  char bytes[4096];
};
Pending Out;  // its descriptor counts only while bytes wait (in .bss, not the file)
volatile uint32_t Failures = 0;

}  // namespace

// Writes what waits. True when all of it reached the terminal (or nothing
// waited). A run that went on in the background (stopped, then bg) must not
// be stopped again by SIGTTOU on a terminal set to tostop for drawing what it
// began in the foreground. Async-signal-safe.
bool PosixOutFlush() {
  uint32_t length = Out.length;
  if (length == 0) return true;
  Out.length = 0;
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  bool whole = PosixWriteAll(Out.fd, Out.bytes, length) == length;
  sigprocmask(SIG_SETMASK, &before, NULL);
  if (!whole) Failures = Failures + 1;
  return whole;
}

uint32_t PosixOutFailures() { return Failures; }

void PosixOutBytes(int fd, const char* bytes, size_t count) {
  if (Out.fd != fd) {
    PosixOutFlush();
    Out.fd = fd;
  }
  for (size_t i = 0; i < count; ++i) {
    if (Out.length == sizeof Out.bytes) PosixOutFlush();
    Out.bytes[Out.length] = bytes[i];
    Out.length = Out.length + 1;
  }
}

void PosixOutText(int fd, const char* zeroTerminated) {
  size_t length = 0;
  while (zeroTerminated[length] != 0) ++length;
  PosixOutBytes(fd, zeroTerminated, length);
}

// Decimal digits, no sign or padding.
void PosixOutNumber(int fd, uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[9 - count++] = (char)('0' + number % 10);
    number /= 10;
  } while (number != 0);
  PosixOutBytes(fd, digits + 10 - count, (size_t)count);
}
