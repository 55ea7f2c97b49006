// The write loop under every byte the layer sends.
//
// Emulates: a synchronous write that takes every byte or fails, on any
// descriptor (terminal, file, pipe).
// Cannot: undo the part of a write that went out before a failure.
#include <errno.h>

#include "platform/posix/ground.h"

// In the manner of cat(1): a short write is finished, an interrupted one
// retried, a descriptor someone set non-blocking waited on. Async-signal-safe.
size_t PosixWriteAll(int fd, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < count) {
    ssize_t wrote = PosixSysWrite(fd, next + done, count - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait = {fd, POLLOUT, 0};
      if (PosixSysPoll(&wait, 1, -1) < 0 && errno != EINTR) break;
    } else {
      if (wrote == 0) errno = EIO;  // a device that takes nothing will take nothing
      break;
    }
  }
  return done;
}
