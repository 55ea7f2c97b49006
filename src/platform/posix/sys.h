// The layer's one door to the kernel, beneath its ground floor: every system
// call the terminal layer makes that can fail goes through these wrappers, so
// that a test can make any of them fail.
//
// Each wrapper counts its calls. A test may arm a fault on one call: from its
// Nth call on (counting from the arming), once or for every call after, the
// wrapper does nothing and returns failure with the chosen errno, the way
// SQLite's test_syscall replaces a VFS call. Unarmed, a wrapper costs a counter
// increment and one comparison. Everything here is async-signal-safe.
#ifndef DOTFOLD_PLATFORM_POSIX_SYS_H
#define DOTFOLD_PLATFORM_POSIX_SYS_H

#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

// Every call of the table: its enum name and the name a test prints. A new
// call is one line here and its wrapper below.
#define DOTFOLD_POSIX_CALLS(CALL)                                                       \
  CALL(kCallWrite, "write")                                                             \
  CALL(kCallOpen, "open")                                                               \
  CALL(kCallClose, "close")                                                             \
  CALL(kCallPoll, "poll")                                                               \
  CALL(kCallFstat, "fstat")                                                             \
  CALL(kCallPread, "pread")                                                             \
  CALL(kCallTcgetattr, "tcgetattr")                                                     \
  CALL(kCallTcsetattr, "tcsetattr")                                                     \
  CALL(kCallTcgetpgrp, "tcgetpgrp")                                                     \
  CALL(kCallWindowSize, "ioctl(TIOCGWINSZ)")                                            \
  CALL(kCallPushByte, "ioctl(TIOCSTI)")                                                 \
  CALL(kCallStat, "stat")                                                               \
  CALL(kCallReadlink, "readlink")                                                       \
  CALL(kCallStartName, "getauxval(AT_EXECFN)") /* no system call, but it can fail */   \
  CALL(kCallSignalMask, "sigprocmask")                                                  \
  CALL(kCallSignalAction, "sigaction")                                                  \
  CALL(kCallSignalPending, "sigpending")                                                \
  CALL(kCallMap, "mmap") /* of fresh memory */                                          \
  CALL(kCallHugePages, "madvise(MADV_HUGEPAGE)")                                        \
  CALL(kCallUnmap, "munmap")                                                            \
  CALL(kCallTerminalDevice, "ioctl(TIOCGDEV)")                                          \
  CALL(kCallLock, "fcntl(F_SETLK)")                                                     \
  CALL(kCallHoldSignals, "rt_sigprocmask") /* with the kernel's whole mask */

#define DOTFOLD_POSIX_CALL_ENUM(name, text) name,
enum PosixCall { DOTFOLD_POSIX_CALLS(DOTFOLD_POSIX_CALL_ENUM) kCallCount };
#undef DOTFOLD_POSIX_CALL_ENUM


// The call's name as a test prints it ("read", "ioctl(TIOCSTI)").
const char* PosixCallName(PosixCall call);
// Calls made since the start, or since the last PosixResetCalls.
uint32_t PosixCallsMade(PosixCall call);
// Makes the nth call from now (1 = the next one) fail with error; with
// persist, every call after it fails too.
void PosixFailCall(PosixCall call, uint32_t nth, bool persist, int error);
// Clears every armed fault and every count.
void PosixResetCalls();

ssize_t PosixSysWrite(int fd, const void* bytes, size_t count);
int PosixSysOpen(const char* path, int flags);
int PosixSysClose(int fd);
int PosixSysPoll(struct pollfd* fds, nfds_t count, int timeoutMs);
int PosixSysFstat(int fd, struct stat* facts);
ssize_t PosixSysPread(int fd, void* bytes, size_t count, off_t offset);
int PosixSysTcgetattr(int fd, struct termios* settings);
int PosixSysTcsetattr(int fd, const struct termios* settings);  // always TCSANOW
pid_t PosixSysTcgetpgrp(int fd);
int PosixSysWindowSize(int fd, unsigned short* columns, unsigned short* rows);
// Pushes one byte into the terminal's input queue; a null byte asks only
// whether the kernel would take one (it answers EFAULT when it would).
int PosixSysPushByte(int fd, const char* byte);
int PosixSysStat(const char* path, struct stat* facts);
ssize_t PosixSysReadlink(const char* path, char* target, size_t size);
// The path that the process was started by (the name execve was given), or
// nullptr when the kernel passed none.
const char* PosixSysStartName();
// A set of signals as the kernel keeps it, every signal it knows a bit (signal
// n is bit n - 1, counted from the first word): the C library's sigset_t
// leaves out the ones it reserves for itself (32, 33 and, for glibc, 34 on
// Linux), and its sigprocmask will not block them. The masks are the
// kernel's own calls (rt_sigprocmask, rt_sigpending) with no C library
// between.
struct PosixKernelSignals {
  uint64_t bits[(_NSIG - 1 + 63) / 64];
};
int PosixSysSignalMask(int how, const PosixKernelSignals* set, PosixKernelSignals* before);
int PosixSysSignalAction(int signal, const struct sigaction* action, struct sigaction* before);
int PosixSysSignalPending(PosixKernelSignals* pending);
// Fresh zeroed memory, readable and writable, private to the process; nullptr
// (errno set) when there is none. With populate, every page is made at once
// (one call, no page fault on first touch); without, each page on its first
// touch.
void* PosixSysMap(size_t size, bool populate);
// Asks the kernel to back the pages from memory (a multiple of the huge page
// size) on, size bytes, with transparent huge pages, and to make the first
// `used` bytes' pages at once; only advice: -1 (errno set) when the kernel
// takes no huge pages for them.
int PosixSysHugePages(void* memory, size_t size, size_t used);
// The last mapping made and the last one released, as PosixSysMap gave it and
// PosixSysUnmap was given it (for the tests of what the heap releases).
struct PosixMapping {
  void* memory;
  size_t size;
};
PosixMapping PosixLastMapped();
PosixMapping PosixLastUnmapped();
int PosixSysUnmap(void* memory, size_t size);
// The device number of the terminal that tty is (for /dev/tty, the
// controlling terminal's; for a pty master, its slave's).
int PosixSysTerminalDevice(int fd, unsigned* device);
// Takes (or with take false, lets go of) a write lock on the one byte at
// offset `at` of the file, without waiting: EAGAIN or EACCES while another
// process holds it.
int PosixSysLockByte(int fd, off_t at, bool take);
// Blocks every signal the kernel knows, the C library's own included, for the
// instant of typing (counted apart from the layer's other masks).
int PosixSysKernelSignalMask(int how, const PosixKernelSignals* set, PosixKernelSignals* before);

#endif  // DOTFOLD_PLATFORM_POSIX_SYS_H
