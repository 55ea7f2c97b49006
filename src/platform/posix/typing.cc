// Keys pushed into the terminal's input queue: the one instant in which the
// layer changes the terminal's settings.
//
// Emulates: key presses written into a console's input queue in one call, for
// the shell that started the tool to read once the tool has ended. Each byte
// goes into the terminal's input queue (TIOCSTI) as though typed. For that
// instant:
//   - every signal waits, the C library's reserved ones too (the kernel's own
//     mask, through rt_sigprocmask), so that no stop or end comes between the
//     change of the settings and its undoing;
//   - one typist at a time: a write lock on the terminal's byte of /dev/tty
//     (its device number as the offset), which every run typing into that
//     terminal takes, whichever descriptor of it they hold; a run waits for
//     another holder for at most kLockWaitMs, then types nothing;
//   - echo is off, so that the terminal does not show the keys before the
//     shell reads (and itself echoes) them;
//   - each of the terminal's special characters (erase, kill, end of file,
//     interrupt, literal next, ...) that equals one of the typed bytes is
//     disabled, so that the keys reach the reader as written. The Enter (CR)
//     goes in as the terminal's own Enter key does, through ICRNL and the rest
//     of the input flags, which stay as they are.
// Then exactly the fields changed are put back, in one call, before any
// signal is let through.
// Cannot: type where the kernel refuses TIOCSTI (Linux with
// dev.tty.legacy_tiocsti = 0 for a process without CAP_SYS_ADMIN, OpenBSD);
// type into a terminal that is not the process's controlling terminal (a pty
// master of it included) or whose foreground another process group holds (it
// will not: the keys would go to someone else's program); take back keys
// pushed before the kernel refused a later one; keep another program that
// reads the settings within the instant (a password prompt in the same job)
// from seeing them changed; put the settings back when the kernel refuses
// (echo then stays off).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/terminal.h"

namespace {

// How long a run waits for another run typing into the same terminal, in
// tries one millisecond apart.
const int kLockWaitMs = 2000;
// An interrupted change of the settings is made again, this many times.
const int kSettingTries = 8;

// The special characters that the line discipline acts on as they arrive.
const int kSpecials[] = {
    VINTR, VQUIT, VERASE, VKILL, VEOF, VEOL, VEOL2, VSTART, VSTOP, VSUSP, VLNEXT, VWERASE, VREPRINT, VDISCARD,
#ifdef VSWTC
    VSWTC,
#endif
#ifdef VSTATUS
    VSTATUS,
#endif
#ifdef VDSUSP
    VDSUSP,
#endif
};
const size_t kSpecialCount = sizeof kSpecials / sizeof kSpecials[0];

// What the instant changes: the echo flags and the special characters that
// are marked.
struct Change {
  tcflag_t echoFlags;
  bool special[kSpecialCount];
};

// The byte as the line discipline compares it with the special characters.
unsigned char AsCompared(unsigned char byte, const struct termios& settings) {
  if (settings.c_iflag & ISTRIP) byte &= 0x7F;
#ifdef IUCLC
  if ((settings.c_iflag & IUCLC) && (settings.c_lflag & IEXTEN) && byte >= 'A' && byte <= 'Z') byte += 'a' - 'A';
#endif
  return byte;
}

// The settings for the instant, and what differs from those found.
struct termios Quiet(const struct termios& found, const char* keys, size_t count, Change* change) {
  struct termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  change->echoFlags = found.c_lflag & static_cast<tcflag_t>(ECHO | ECHONL);
  for (size_t s = 0; s < kSpecialCount; ++s) {
    cc_t special = found.c_cc[kSpecials[s]];
    bool hit = false;
    for (size_t i = 0; i < count && !hit && special != _POSIX_VDISABLE; ++i) {
      unsigned char key = static_cast<unsigned char>(keys[i]);
      hit = key != '\r' && AsCompared(key, found) == special;
    }
    change->special[s] = hit;
    if (hit) quiet.c_cc[kSpecials[s]] = _POSIX_VDISABLE;
  }
  return quiet;
}

bool Changes(const Change& change) {
  bool any = change.echoFlags != 0;
  for (bool special : change.special) any = any || special;
  return any;
}

int SetSettings(int fd, const struct termios& settings) {
  int result = -1;
  for (int tries = 0; tries < kSettingTries; ++tries) {
    result = PosixSysTcsetattr(fd, &settings);
    if (result == 0 || errno != EINTR) break;
  }
  return result;
}

// The settings as they are now, with the changed fields as they were found:
// a change another process made meanwhile to any other field stays.
int PutBack(int fd, const struct termios& found, const Change& change) {
  struct termios back;
  if (PosixSysTcgetattr(fd, &back) != 0) back = found;
  back.c_lflag = (back.c_lflag & ~static_cast<tcflag_t>(ECHO | ECHONL)) | change.echoFlags;
  for (size_t s = 0; s < kSpecialCount; ++s) {
    if (change.special[s]) back.c_cc[kSpecials[s]] = found.c_cc[kSpecials[s]];
  }
  return SetSettings(fd, back);
}

// The controlling terminal opened anew, with its device number; -1 when the
// process has none. Only when fd is that terminal's slave side (or /dev/tty
// itself): a pty master answers tcgetpgrp and TIOCGDEV for its slave, but is
// a device of its own.
int ControllingTerminal(int fd, unsigned* device) {
  int tty = PosixSysOpen("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  struct stat typed, itself;
  bool ours = PosixSysTerminalDevice(tty, device) == 0 && PosixSysFstat(fd, &typed) == 0 &&
              PosixSysFstat(tty, &itself) == 0 && S_ISCHR(typed.st_mode) &&
              (typed.st_rdev == static_cast<dev_t>(*device) || typed.st_rdev == itself.st_rdev);
  if (ours) return tty;
  PosixSysClose(tty);
  return -1;
}

// The terminal's byte of /dev/tty, locked; false when another run kept it for
// the whole wait, or the lock failed otherwise.
bool TakeTypingLock(int tty, unsigned device) {
  for (int waited = 0;; ++waited) {
    if (PosixSysLockByte(tty, static_cast<off_t>(device), true) == 0) return true;
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || waited == kLockWaitMs) return false;
    struct timespec pause = {0, 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// With every signal held back, the terminal opened and locked.
bool TypeLocked(int fd, const char* keys, size_t count, DWORD* error) {
  struct termios found;
  if (PosixSysTcgetattr(fd, &found) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  Change change;
  struct termios quiet = Quiet(found, keys, count, &change);
  bool changed = Changes(change);
  if (changed && SetSettings(fd, quiet) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  size_t pushed = 0;
  int pushError = 0;
  for (int interrupted = 0; pushed < count;) {
    if (PosixSysPushByte(fd, &keys[pushed]) == 0) {
      ++pushed;
    } else if (errno != EINTR || ++interrupted == kSettingTries) {
      pushError = errno;
      break;
    }
  }
  if (changed && PutBack(fd, found, change) != 0) {
    // Echo stays off: nothing more can be done from here.
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  if (pushed < count) {
    *error = pushError == EIO || pushError == EPERM ? ERROR_ACCESS_DENIED : PosixErrorFromErrno(pushError);
    return false;
  }
  return true;
}

// With every signal held back. A probe (a push of no byte, which a kernel
// that takes pushes answers with EFAULT) tells a refusal before anything
// is changed.
bool TypeHeld(int fd, const char* keys, size_t count, DWORD* error) {
  *error = ERROR_ACCESS_DENIED;
  if (!PosixHoldsForeground(fd)) return false;
  unsigned device = 0;
  int tty = ControllingTerminal(fd, &device);
  if (tty < 0) return false;
  bool typed = false;
  if (PosixSysPushByte(fd, nullptr) == 0 || errno != EFAULT) {
    *error = ERROR_ACCESS_DENIED;
  } else if (!TakeTypingLock(tty, device)) {
    *error = ERROR_LOCK_VIOLATION;
  } else {
    typed = TypeLocked(fd, keys, count, error);
  }
  PosixSysClose(tty);  // which lets go of the lock too
  return typed;
}

}  // namespace

bool PosixTypeKeys(int fd, const char* keys, size_t count, DWORD* error) {
  PosixKernelSignals all, before;
  for (uint64_t& word : all.bits) word = ~static_cast<uint64_t>(0);
  if (PosixSysKernelSignalMask(SIG_BLOCK, &all, &before) != 0) {
    *error = PosixErrorFromErrno(errno);
    return false;
  }
  bool typed = TypeHeld(fd, keys, count, error);
  PosixSysKernelSignalMask(SIG_SETMASK, &before, nullptr);
  return typed;
}
