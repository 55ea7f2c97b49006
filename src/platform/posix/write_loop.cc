// The write loop under every byte the layer sends.
//
// Emulates: a synchronous write that takes every byte or fails, on any
// descriptor (terminal, file, pipe).
// Cannot: undo the part of a write that went out before a failure.
#include <errno.h>

#include "platform/posix/ground.h"

namespace {

// After a write that took nothing: true to try again (interrupted, or a
// descriptor someone set non-blocking, now waited on); false, errno set, to
// give up.
bool TryAgain(int fd, ssize_t wrote) {
  if (wrote < 0 && errno == EINTR) return true;
  if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    struct pollfd wait = {fd, POLLOUT, 0};
    return PosixSysPoll(&wait, 1, -1) >= 0 || errno == EINTR;
  }
  if (wrote == 0) errno = EIO;  // a device that takes nothing will take nothing
  return false;
}

}  // namespace

// In the manner of cat(1): a short write is finished, an interrupted one
// retried, a descriptor someone set non-blocking waited on. Async-signal-safe.
size_t PosixWriteAll(int fd, const void* bytes, size_t count) {
  const char* next = (const char*)bytes;
  size_t done = 0;
  while (done < count) {
    ssize_t wrote = PosixSysWrite(fd, next + done, count - done);
    if (wrote > 0) {
      done += (size_t)wrote;
    } else if (!TryAgain(fd, wrote)) {
      break;
    }
  }
  return done;
}

// One system call for both where the descriptor takes them; what is left
// over goes as PosixWriteAll sends it. lead's failure is dropped (its rest is
// not sent), and the bytes are then written on their own, failing or not as
// that write does.
size_t PosixWriteAllAfter(int fd, const void* lead, size_t leadCount, const void* bytes, size_t count) {
  ssize_t wrote;
  while ((wrote = PosixSysWriteTwo(fd, lead, leadCount, bytes, count)) <= 0) {
    if (!TryAgain(fd, wrote)) return PosixWriteAll(fd, bytes, count);
  }
  size_t done = (size_t)wrote;
  if (done < leadCount) {
    PosixWriteAll(fd, (const char*)lead + done, leadCount - done);  // a failure is dropped
    return PosixWriteAll(fd, bytes, count);
  }
  done -= leadCount;
  return done + PosixWriteAll(fd, (const char*)bytes + done, count - done);
}
