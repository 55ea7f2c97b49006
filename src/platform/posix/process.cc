// Process services on POSIX: start-up information, the executable's path,
// Sleep and ExitProcess.
//
// Emulates: GetStartupInfoA of a process started with no standard handles
// passed; GetModuleFileNameA as the full path the process was started by;
// ExitProcess, which first sends what the console drew.
// Cannot: tell that the file at the path the process was started by was
// replaced while it runs (a package upgrade): the path then names the new
// file (though the version calls, asked for that path, read the running
// image: version.cc).
#include <errno.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/services.h"

// A process started with nothing passed: every field 0 but the size.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
  lpStartupInfo->cb = sizeof *lpStartupInfo;
}

namespace {

// The path the process was started by, when it is a full one that names the
// file itself: a shell passes the full path it found on PATH, and it costs no
// system call. nullptr for a relative start or one through a descriptor
// (/dev/fd/N, /proc/self/fd/N), which the kernel's own link tells instead.
const char* StartPath() {
  const char* name = PosixSysStartName();
  if (name == nullptr || name[0] != '/') return nullptr;
  if (strncmp(name, "/dev/fd/", 8) == 0 || strncmp(name, "/proc/", 6) == 0) return nullptr;
  return name;
}

// The name GetModuleFileNameA gave for the executable, for
// PosixNamesRunningExecutable: the start path (which lives as long as the
// process), or a copy of the kernel's link where that was read and fitted.
const char* GivenName = nullptr;
char LinkedName[MAX_PATH];

// The running executable's path into path (size bytes, size > 0): its
// length, which is size or more when it did not fit; -1 with errno set.
long ExecutablePath(char* path, size_t size) {
  const char* start = StartPath();
  if (start == nullptr) {
    long length = static_cast<long>(PosixSysReadlink("/proc/self/exe", path, size));
    if (length > 0 && static_cast<size_t>(length) < size && static_cast<size_t>(length) < sizeof LinkedName) {
      memcpy(LinkedName, path, static_cast<size_t>(length));
      LinkedName[length] = 0;
      GivenName = LinkedName;
    }
    return length;
  }
  GivenName = start;
  size_t length = strlen(start);
  memcpy(path, start, length < size ? length : size);
  return static_cast<long>(length);
}

}  // namespace

// The name GetModuleFileNameA gave (the tool asks it for the name whose
// version it reads): no system call. A file put at that path since the start
// is not the running executable, but has its name: the running one is meant.
bool PosixNamesRunningExecutable(const char* path) {
  return GivenName != nullptr && path != nullptr && strcmp(path, GivenName) == 0;
}

// Only the executable itself (hModule NULL): the path it was started by when
// that is a full one, else the kernel's link /proc/self/exe (read straight
// into the caller's buffer). A path that does not fit is cut to nSize - 1
// bytes and a NUL, nSize is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER, as on Windows since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char probe[1];
  bool room = nSize != 0 && lpFilename != nullptr;
  errno = 0;
  long length = room ? ExecutablePath(lpFilename, nSize) : ExecutablePath(probe, sizeof probe);
  if (length <= 0) {
    SetLastError(errno != 0 ? PosixErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (room && static_cast<size_t>(length) < nSize) {
    lpFilename[length] = 0;
    return static_cast<DWORD>(length);
  }
  if (room) lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return room ? nSize : 0;
}

// 0 gives up the time slice; 0xFFFFFFFF (INFINITE) never returns; a signal
// does not cut the pause short.
void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == 0xFFFFFFFF) {
    for (;;) pause();
  }
  struct timespec left;
  left.tv_sec = static_cast<time_t>(dwMilliseconds / 1000);
  left.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Sends what the console drew, with the line end for the row its cursor
// moved to, and hands on a console signal that was held back.
void PosixBeforeExit() {
  PosixStreamFlush(-1);
  PosixOfferHeldSignals();
}

// Then ends: by SIGINT when the run took Ctrl+C, else with the code.
void WINAPI ExitProcess(UINT uExitCode) {
  PosixBeforeExit();
  PosixEndByCtrlC();
  _exit(static_cast<int>(uExitCode & 0xFF));
}
