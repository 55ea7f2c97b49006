// Process services on POSIX: command line, start-up information, the
// executable's path, Sleep and ExitProcess.
//
// Emulates: GetCommandLineA from argv, quoted so that the tool's own rules
// read every argument back as one argument, whatever it holds;
// GetStartupInfoA of a process started with no standard handles passed;
// ExitProcess, which first sends what the console drew.
// Cannot: give back an argument's original quoting, or a double quote inside
// an argument that needs quotes (it becomes a single quote there, since the
// tool's rules have no way to write it).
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

// Only the executable itself (hModule NULL). The link is read straight into
// the caller's buffer: a path that does not fit is cut to nSize - 1 bytes
// and a NUL, nSize is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER, as on Windows since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char probe[1];
  bool room = nSize != 0 && lpFilename != NULL;
  errno = 0;
  ssize_t length = room ? PosixSysReadlink("/proc/self/exe", lpFilename, nSize)
                        : PosixSysReadlink("/proc/self/exe", probe, sizeof probe);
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
