// Process services on POSIX: command line, start-up information, the
// executable's path, Sleep and ExitProcess.
//
// Emulates: GetCommandLineA from argv, quoted so that the tool's own rules
// read every argument back as one argument, whatever it holds;
// GetStartupInfoA of a process started with no standard handles passed;
// GetModuleFileNameA as the full path the process was started by;
// ExitProcess, which first sends what the console drew.
// Cannot: give back an argument's original quoting, or a double quote inside
// an argument that needs quotes (it becomes a single quote there, since the
// tool's rules have no way to write it); tell that the file at the path the
// process was started by was replaced while it runs (a package upgrade): the
// path then names the new file.
#include <errno.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/services.h"

namespace {

int ArgumentCount = 0;
char** Arguments = NULL;
char* CommandLine = NULL;

// The tool reads an argument up to the next space, and a quoted one up to
// the next double quote; the program name up to its first byte of 0x20 or
// less. So an argument that is empty, or holds such a byte or a double quote,
// is enclosed in double quotes, and a double quote inside it becomes a single
// quote: no argument can then end early or turn into further arguments.
bool NeedsQuotes(const char* argument) {
  if (argument[0] == 0) return true;
  for (const char* c = argument; *c != 0; ++c) {
    if ((unsigned char)*c <= 0x20 || *c == '"') return true;
  }
  return false;
}

// Joins the arguments with one space between them, quoting where needed.
char* JoinArguments() {
  size_t length = 1;
  for (int i = 0; i < ArgumentCount; ++i) length += strlen(Arguments[i]) + 3;
  char* line = (char*)HeapAlloc(GetProcessHeap(), 0, length);
  if (line == NULL) return NULL;
  char* end = line;
  for (int i = 0; i < ArgumentCount; ++i) {
    if (i > 0) *end++ = ' ';
    bool quoted = NeedsQuotes(Arguments[i]);
    if (quoted) *end++ = '"';
    for (const char* c = Arguments[i]; *c != 0; ++c) *end++ = (quoted && *c == '"') ? '\'' : *c;
    if (quoted) *end++ = '"';
  }
  *end = 0;
  return line;
}

}  // namespace

void PosixRecordArguments(int argc, char** argv) {
  ArgumentCount = argc;
  Arguments = argv;
}

// Built on the first call and kept; an empty line when memory is short.
LPSTR WINAPI GetCommandLineA(void) {
  static char empty[1] = {0};
  if (CommandLine == NULL) CommandLine = JoinArguments();
  return CommandLine != NULL ? CommandLine : empty;
}

// A process started with nothing passed: every field 0 but the size.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
  lpStartupInfo->cb = sizeof *lpStartupInfo;
}

namespace {

// The path the process was started by, when it is a full one that names the
// file itself: a shell passes the full path it found on PATH, and it costs no
// system call. NULL for a relative start or one through a descriptor
// (/dev/fd/N, /proc/self/fd/N), which the kernel's own link tells instead.
const char* StartPath() {
  const char* name = PosixSysStartName();
  if (name == NULL || name[0] != '/') return NULL;
  if (strncmp(name, "/dev/fd/", 8) == 0 || strncmp(name, "/proc/", 6) == 0) return NULL;
  return name;
}

// The running executable's path into path (size bytes, size > 0): its
// length, which is size or more when it did not fit; -1 with errno set.
long ExecutablePath(char* path, size_t size) {
  const char* start = StartPath();
  if (start == NULL) return (long)PosixSysReadlink("/proc/self/exe", path, size);
  size_t length = strlen(start);
  memcpy(path, start, length < size ? length : size);
  return (long)length;
}

}  // namespace

// Only the executable itself (hModule NULL): the path it was started by when
// that is a full one, else the kernel's link /proc/self/exe (read straight
// into the caller's buffer). A path that does not fit is cut to nSize - 1
// bytes and a NUL, nSize is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER, as on Windows since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char probe[1];
  bool room = nSize != 0 && lpFilename != NULL;
  errno = 0;
  long length = room ? ExecutablePath(lpFilename, nSize) : ExecutablePath(probe, sizeof probe);
  if (length <= 0) {
    SetLastError(errno != 0 ? PosixErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (room && (size_t)length < nSize) {
    lpFilename[length] = 0;
    return (DWORD)length;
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
  left.tv_sec = (time_t)(dwMilliseconds / 1000);
  left.tv_nsec = (long)(dwMilliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Sends what the console drew, with the line end for the row its cursor
// moved to, hands on a console signal that was held back, then ends.
void WINAPI ExitProcess(UINT uExitCode) {
  PosixStreamFlush(-1);
  PosixOfferHeldSignals();
  _exit((int)(uExitCode & 0xFF));
}

void PosixStartLayer(int argc, char** argv) {
  PosixRecordArguments(argc, argv);
  PosixTakeStandardFds();
  PosixClaimSignals();
}
