// The one errno translation: the Windows error code for each errno value.
//
// Cannot: give every errno a Windows code of its own (the rare ones become
// ERROR_GEN_FAILURE).
#include <errno.h>

#include "platform/posix/ground.h"

// A pipe without a reader gives ERROR_NO_DATA ("the pipe is being closed"),
// which is what a Windows write to an anonymous pipe whose read end is gone
// reports. Nothing maps to 7, 9 or 10.
DWORD PosixErrorFromErrno(int error) {
  switch (error) {
    case EBADF: return ERROR_INVALID_HANDLE;
    case EPIPE: return ERROR_NO_DATA;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EIO: return ERROR_WRITE_FAULT;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case EFAULT: return ERROR_INVALID_PARAMETER;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOTTY: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
  }
}
