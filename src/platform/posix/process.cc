// Process services on POSIX: command line, control handler, start-up
// information, the executable's path, Sleep and ExitProcess.
//
// Emulates: GetCommandLineA from argv (an argument holding a space, or empty,
// is quoted again); SetConsoleCtrlHandler over SIGINT (Ctrl+C), SIGQUIT
// (Ctrl+Break) and SIGHUP (close), each handed to the handlers newest first,
// a true result ignoring the signal; GetStartupInfoA of a process started with
// no standard handles passed; ExitProcess, which first puts the terminal back.
// Cannot: run a handler on a thread of its own (it runs inside the signal
// handler, so it must touch nothing); restore an argument's original quoting
// (a double quote inside an argument is passed on as it stands); report the
// logoff and shutdown events; restore the terminal after SIGKILL.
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

namespace {

int ArgumentCount = 0;
char** Arguments = NULL;
char* CommandLine = NULL;

// The console's control handlers, the newest last, and the "ignore Ctrl+C" flag.
const int kHandlerLimit = 8;
PHANDLER_ROUTINE Handlers[kHandlerLimit];
volatile sig_atomic_t HandlerCount = 0;
volatile sig_atomic_t IgnoreCtrlC = 0;
bool SignalsClaimed = false;

const int kClaimedSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

bool NeedsQuotes(const char* argument) {
  if (argument[0] == 0) return true;
  return strchr(argument, ' ') != NULL;
}

// Joins the arguments with one space between them, quoting where needed.
char* JoinArguments() {
  size_t length = 1;
  for (int i = 0; i < ArgumentCount; ++i) length += strlen(Arguments[i]) + 3;
  char* line = (char*)malloc(length);
  if (line == NULL) return NULL;
  char* end = line;
  for (int i = 0; i < ArgumentCount; ++i) {
    if (i > 0) *end++ = ' ';
    bool quoted = NeedsQuotes(Arguments[i]);
    if (quoted) *end++ = '"';
    size_t size = strlen(Arguments[i]);
    memcpy(end, Arguments[i], size);
    end += size;
    if (quoted) *end++ = '"';
  }
  *end = 0;
  return line;
}

// The console event a signal stands for.
DWORD EventOf(int signal) {
  if (signal == SIGINT) return CTRL_C_EVENT;
  if (signal == SIGQUIT) return CTRL_BREAK_EVENT;
  return CTRL_CLOSE_EVENT;
}

// Offers a console signal to the handlers; when none takes it (and for
// SIGTERM always), puts the terminal back and dies of the signal as it would
// have without us, so that the parent sees the signal.
void OnSignal(int signal) {
  int savedErrno = errno;
  if (signal != SIGTERM) {
    DWORD event = EventOf(signal);
    if (event == CTRL_C_EVENT && IgnoreCtrlC) {
      errno = savedErrno;
      return;
    }
    for (int i = HandlerCount - 1; i >= 0; --i) {
      if (Handlers[i](event)) {
        errno = savedErrno;
        return;
      }
    }
  }
  PosixRestoreTerminals();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, NULL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, NULL);
  raise(signal);
  _exit(128 + signal);  // a signal whose default is not to end the process
}

}  // namespace

// Claims the console signals and SIGTERM once; a signal the parent set to be
// ignored (nohup, a background job) stays ignored.
void PosixGuardFatalSignals() {
  if (SignalsClaimed) return;
  SignalsClaimed = true;
  for (int signal : kClaimedSignals) {
    struct sigaction old;
    if (sigaction(signal, NULL, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction claim = {};
    claim.sa_handler = OnSignal;
    claim.sa_flags = SA_RESTART;
    sigemptyset(&claim.sa_mask);
    for (int other : kClaimedSignals) sigaddset(&claim.sa_mask, other);
    sigaction(signal, &claim, NULL);
  }
}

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
    IgnoreCtrlC = Add ? 1 : 0;
  } else if (Add) {
    if (HandlerCount >= kHandlerLimit) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    Handlers[HandlerCount] = HandlerRoutine;
    HandlerCount = HandlerCount + 1;
  } else {
    int found = -1;
    for (int i = HandlerCount - 1; i >= 0 && found < 0; --i) {
      if (Handlers[i] == HandlerRoutine) found = i;
    }
    if (found < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    for (int i = found; i + 1 < HandlerCount; ++i) Handlers[i] = Handlers[i + 1];
    HandlerCount = HandlerCount - 1;
  }
  PosixGuardFatalSignals();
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
  ssize_t length = readlink("/proc/self/exe", path, size);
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

// Puts the terminal back as it was found, then ends at once: the layer keeps
// no buffered output, so there is nothing to flush.
void WINAPI ExitProcess(UINT uExitCode) {
  PosixRestoreTerminals();
  _exit((int)(uExitCode & 0xFF));
}
