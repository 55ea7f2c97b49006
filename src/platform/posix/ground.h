// The ground floor of the POSIX terminal layer: the console's handles as the
// three standard descriptors, the one errno translation and the write loop,
// over the table of system calls (sys.h). Every file of the layer stands on it.
//   ground     descriptors.cc errors.cc write_loop.cc (sys.cc beneath them)
//   terminal   terminal.h: window.cc cp437.cc stream.cc typing.cc
//   services   services.h: the calls behind win32.h, and the layer's start
#ifndef DOTFOLD_PLATFORM_POSIX_GROUND_H
#define DOTFOLD_PLATFORM_POSIX_GROUND_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/sys.h"
#include "platform/win32.h"

// --- Handles and the standard descriptors (descriptors.cc) ------------------
// A standard handle is its file descriptor plus one, so that NULL is never a
// valid handle and INVALID_HANDLE_VALUE never names a descriptor.

int PosixFdOf(HANDLE handle);  // 0, 1 or 2; -1 for any other value
HANDLE PosixHandleOf(int fd);
// Run once from main before anything else: each standard descriptor is asked
// once whether it is a terminal and how large its window is, and the answers
// are kept for the run; one closed at start gets /dev/null in its place and is
// remembered as closed.
void PosixTakeStandardFds();
bool PosixClosedAtStart(int fd);
// Whether the descriptor was a terminal at start; false for one closed then.
bool PosixIsTerminal(int fd);
// Whether any of the three was.
bool PosixAnyTerminal();
// The window size that terminal fd gave at start, as it gave it (0 where the
// terminal does not know); false for no terminal.
bool PosixStartWindowSize(int fd, unsigned short* columns, unsigned short* rows);
// True only when fd is the process's controlling terminal and the process
// group holds its foreground.
bool PosixHoldsForeground(int fd);

// --- Errors (errors.cc) and the write loop (write_loop.cc) -------------------

// The Windows system error code for an errno value. Never 0, and never one of
// the codes the tool treats as fatal (7, 9, 10).
DWORD PosixErrorFromErrno(int error);
// Writes all bytes, finishing partial writes and riding out EINTR and a
// non-blocking descriptor. Returns the bytes written; errno is kept on failure.
size_t PosixWriteAll(int fd, const void* bytes, size_t count);

#endif  // DOTFOLD_PLATFORM_POSIX_GROUND_H
