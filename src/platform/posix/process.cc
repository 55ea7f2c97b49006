// Process services on POSIX: command line, control handler, start-up
// information, the executable's path, Sleep and ExitProcess.
//
// Emulates: GetCommandLineA from argv (an argument holding a space, or empty,
// is quoted again; the program name is quoted so that it always reads as one
// name); SetConsoleCtrlHandler over the handlers of signals.cc;
// GetStartupInfoA of a process started with no standard handles passed;
// ExitProcess, which first gives the terminal back.
// Cannot: restore an argument's original quoting (a double quote inside an
// argument is passed on as it stands, one inside a program name that needs
// quotes becomes a single quote); restore the terminal after SIGKILL.
#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

int ArgumentCount = 0;
char** Arguments = NULL;
char* CommandLine = NULL;

// An argument that holds a space, or is empty, is quoted again.
bool NeedsQuotes(const char* argument) {
  if (argument[0] == 0) return true;
  return strchr(argument, ' ') != NULL;
}

// The program name is read up to its first byte of 0x20 or less, or, when it
// begins with a double quote, up to the next one. So it is quoted when it
// holds such a byte or begins with a quote; a double quote inside a quoted
// name would end it early and is written as a single quote there (the tool
// reads nothing of the name but where it ends).
bool NameNeedsQuotes(const char* name) {
  if (name[0] == 0 || name[0] == '"') return true;
  for (const char* c = name; *c != 0; ++c) {
    if ((unsigned char)*c <= 0x20) return true;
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
    bool quoted = i == 0 ? NameNeedsQuotes(Arguments[i]) : NeedsQuotes(Arguments[i]);
    if (quoted) *end++ = '"';
    for (const char* c = Arguments[i]; *c != 0; ++c) *end++ = (i == 0 && quoted && *c == '"') ? '\'' : *c;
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

// Adds or removes a handler; a NULL handler sets or clears "ignore Ctrl+C".
// Fails with ERROR_NOT_ENOUGH_MEMORY when the handler list is full, and with
// ERROR_INVALID_PARAMETER when removing a handler that is not registered.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  if (HandlerRoutine == NULL) {
    PosixIgnoreCtrlC(Add != FALSE);
  } else if (Add) {
    if (!PosixAddCtrlHandler(HandlerRoutine)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  } else if (!PosixRemoveCtrlHandler(HandlerRoutine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// A process started with nothing passed: every field 0 but the size.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
  lpStartupInfo->cb = sizeof *lpStartupInfo;
}

namespace {

// The running executable's full path into path; its length, or -1.
long ExecutablePath(char* path, size_t size) {
#ifdef __APPLE__
  char found[PATH_MAX];
  uint32_t foundSize = sizeof found;
  if (_NSGetExecutablePath(found, &foundSize) != 0) return -1;
  char resolved[PATH_MAX];
  if (realpath(found, resolved) == NULL) return -1;
  size_t length = strlen(resolved);
  if (length >= size) return -1;
  memcpy(path, resolved, length + 1);
  return (long)length;
#else
  ssize_t length = PosixSysReadlink("/proc/self/exe", path, size);
  if (length < 0 || (size_t)length >= size) return -1;
  path[length] = 0;
  return (long)length;
#endif
}

}  // namespace

// Only the executable itself (hModule NULL). A path that does not fit is cut
// to nSize - 1 bytes and a NUL, nSize is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER, as on Windows since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char path[PATH_MAX];
  errno = 0;
  long length = ExecutablePath(path, sizeof path);
  if (length < 0) {
    SetLastError(errno != 0 ? PosixErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (nSize == 0 || lpFilename == NULL) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if ((DWORD)length < nSize) {
    memcpy(lpFilename, path, (size_t)length + 1);
    return (DWORD)length;
  }
  memcpy(lpFilename, path, nSize - 1);
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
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

// Gives the terminal back (what was drawn, type-ahead, settings), then ends.
void WINAPI ExitProcess(UINT uExitCode) {
  PosixLeave(false);
  _exit((int)(uExitCode & 0xFF));
}

void PosixStartLayer(int argc, char** argv) {
  PosixRecordArguments(argc, argv);
  PosixTakeStandardFds();
  PosixClaimSignals();
}
