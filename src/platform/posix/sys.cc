// The system-call table of the terminal layer and its fault injection.
//
// Emulates: nothing; it forwards each call to the kernel, counting it, unless
// a test armed a fault for it.
// Cannot: fail a call halfway (a faulty call has no effect at all), or fail
// calls made outside the layer (the C library's own, the tool's none).
#include "platform/posix/sys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/auxv.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The names stay in read-only memory: a table of pointers would be relocated,
// and so written, at every start.
#define DOTFOLD_POSIX_CALL_NAME(name, text) text,
const char kNames[][24] = {DOTFOLD_POSIX_CALLS(DOTFOLD_POSIX_CALL_NAME)};
#undef DOTFOLD_POSIX_CALL_NAME

struct CallEntry {
  volatile uint32_t calls;
  uint32_t failAt;  // 0: not armed; else the count at which the fault begins
  bool persist;
  int error;
};

// In .bss: a run that arms nothing writes only the counters.
CallEntry Calls[kCallCount];
PosixMapping LastMapped = {nullptr, 0};
PosixMapping LastUnmapped = {nullptr, 0};

// Counts the call; true (errno set) when it is to fail instead of running.
bool Faulty(PosixCall call) {
  CallEntry* entry = &Calls[call];
  uint32_t made = entry->calls + 1;
  entry->calls = made;
  if (entry->failAt == 0 || made < entry->failAt) return false;
  if (made > entry->failAt && !entry->persist) return false;
  errno = entry->error;
  return true;
}

}  // namespace

const char* PosixCallName(PosixCall call) { return kNames[call]; }

uint32_t PosixCallsMade(PosixCall call) { return Calls[call].calls; }

void PosixFailCall(PosixCall call, uint32_t nth, bool persist, int error) {
  Calls[call].failAt = Calls[call].calls + (nth == 0 ? 1 : nth);
  Calls[call].persist = persist;
  Calls[call].error = error;
}

void PosixResetCalls() {
  for (CallEntry& entry : Calls) {
    entry.calls = 0;
    entry.failAt = 0;
  }
}

ssize_t PosixSysWrite(int fd, const void* bytes, size_t count) {
  return Faulty(kCallWrite) ? -1 : write(fd, bytes, count);
}

int PosixSysOpen(const char* path, int flags) {
  return Faulty(kCallOpen) ? -1 : open(path, flags);
}

int PosixSysClose(int fd) { return Faulty(kCallClose) ? -1 : close(fd); }

int PosixSysPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return Faulty(kCallPoll) ? -1 : poll(fds, count, timeoutMs);
}

int PosixSysFstat(int fd, struct stat* facts) { return Faulty(kCallFstat) ? -1 : fstat(fd, facts); }

ssize_t PosixSysPread(int fd, void* bytes, size_t count, off_t offset) {
  return Faulty(kCallPread) ? -1 : pread(fd, bytes, count, offset);
}

int PosixSysTcgetattr(int fd, struct termios* settings) {
  return Faulty(kCallTcgetattr) ? -1 : tcgetattr(fd, settings);
}

int PosixSysTcsetattr(int fd, const struct termios* settings) {
  return Faulty(kCallTcsetattr) ? -1 : tcsetattr(fd, TCSANOW, settings);
}

pid_t PosixSysTcgetpgrp(int fd) { return Faulty(kCallTcgetpgrp) ? -1 : tcgetpgrp(fd); }

int PosixSysWindowSize(int fd, unsigned short* columns, unsigned short* rows) {
  if (Faulty(kCallWindowSize)) return -1;
  struct winsize window;
  if (ioctl(fd, TIOCGWINSZ, &window) != 0) return -1;
  *columns = window.ws_col;
  *rows = window.ws_row;
  return 0;
}

int PosixSysPushByte(int fd, const char* byte) {
  return Faulty(kCallPushByte) ? -1 : ioctl(fd, TIOCSTI, byte);
}

int PosixSysStat(const char* path, struct stat* facts) { return Faulty(kCallStat) ? -1 : stat(path, facts); }

ssize_t PosixSysReadlink(const char* path, char* target, size_t size) {
  return Faulty(kCallReadlink) ? -1 : readlink(path, target, size);
}

const char* PosixSysStartName() {
  return Faulty(kCallStartName) ? nullptr : reinterpret_cast<const char*>(getauxval(AT_EXECFN));
}

namespace {

int KernelSignalMask(int how, const PosixKernelSignals* set, PosixKernelSignals* before) {
  return static_cast<int>(syscall(SYS_rt_sigprocmask, how, set, before, sizeof(PosixKernelSignals)));
}

}  // namespace

int PosixSysSignalMask(int how, const PosixKernelSignals* set, PosixKernelSignals* before) {
  return Faulty(kCallSignalMask) ? -1 : KernelSignalMask(how, set, before);
}

// sigaction as the kernel's own call, rt_sigaction, with no C library
// between: musl's sigaction, on the first handler set, also unblocks the
// signals it keeps for its threads, a system call of its own that a process
// of one thread has no use for. The kernel's structure holds the handler, the
// flags, the return path and the 64 signals' mask (x86-64 and AArch64 alike).
// A handler returns through rt_sigreturn: on x86-64 by the layer's own two
// instructions (SA_RESTORER), on AArch64 by the kernel's (its vDSO).
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  uint64_t mask;
};
const unsigned long kSignalRestorer = 0x04000000;  // SA_RESTORER

#if defined(__x86_64__)
extern "C" void DotfoldSignalReturn(void) __attribute__((visibility("hidden")));
__asm__(
    ".pushsection .text\n"
    ".p2align 4\n"
    ".globl DotfoldSignalReturn\n"  // global and hidden: the code that names it may be
    ".hidden DotfoldSignalReturn\n"  // compiled in another part of an optimising link
    ".type DotfoldSignalReturn, @function\n"
    "DotfoldSignalReturn:\n"
    "  mov $15, %eax\n"  // rt_sigreturn
    "  syscall\n"
    ".size DotfoldSignalReturn, . - DotfoldSignalReturn\n"
    ".popsection\n");
#endif

int PosixSysSignalAction(int signal, const struct sigaction* action, struct sigaction* before) {
  if (Faulty(kCallSignalAction)) return -1;
  KernelSignalAction wanted = {};
  KernelSignalAction old = {};
  if (action != nullptr) {
    wanted.handler = action->sa_handler;
    wanted.flags = static_cast<unsigned long>(action->sa_flags);
#if defined(__x86_64__)
    wanted.flags |= kSignalRestorer;
    wanted.restorer = DotfoldSignalReturn;
#endif
    memcpy(&wanted.mask, &action->sa_mask, sizeof wanted.mask);
  }
  long result = syscall(SYS_rt_sigaction, signal, action != nullptr ? &wanted : nullptr,
                        before != nullptr ? &old : nullptr, sizeof old.mask);
  if (result != 0) return -1;
  if (before != nullptr) {
    memset(before, 0, sizeof *before);
    before->sa_handler = old.handler;
    before->sa_flags = static_cast<int>(old.flags & ~kSignalRestorer);
    memcpy(&before->sa_mask, &old.mask, sizeof old.mask);
  }
  return 0;
}

int PosixSysSignalPending(PosixKernelSignals* pending) {
  if (Faulty(kCallSignalPending)) return -1;
  return static_cast<int>(syscall(SYS_rt_sigpending, pending, sizeof(PosixKernelSignals)));
}

// The heap maps only blocks too large for its arena (a long command line's
// quoted copy), which are written whole straight after: populated, one call
// makes their pages rather than a fault for each.
void* PosixSysMap(size_t size, bool populate) {
  if (Faulty(kCallMap)) return nullptr;
  void* memory =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  LastMapped = {memory, size};
  return memory;
}

// MADV_POPULATE_WRITE came with Linux 5.14; where the kernel does not know it
// the pages are made as they are touched.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

int PosixSysHugePages(void* memory, size_t size, size_t used) {
  if (Faulty(kCallHugePages)) return -1;
  int advised = madvise(memory, size, MADV_HUGEPAGE);
  madvise(memory, used, MADV_POPULATE_WRITE);
  return advised;
}

PosixMapping PosixLastMapped() { return LastMapped; }
PosixMapping PosixLastUnmapped() { return LastUnmapped; }

int PosixSysUnmap(void* memory, size_t size) {
  if (Faulty(kCallUnmap)) return -1;
  LastUnmapped = {memory, size};
  return munmap(memory, size);
}

int PosixSysTerminalDevice(int fd, unsigned* device) {
  return Faulty(kCallTerminalDevice) ? -1 : ioctl(fd, TIOCGDEV, device);
}

int PosixSysLockByte(int fd, off_t at, bool take) {
  if (Faulty(kCallLock)) return -1;
  struct flock lock = {};
  lock.l_type = take ? F_WRLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return fcntl(fd, F_SETLK, &lock);
}

int PosixSysKernelSignalMask(int how, const PosixKernelSignals* set, PosixKernelSignals* before) {
  return Faulty(kCallHoldSignals) ? -1 : KernelSignalMask(how, set, before);
}
