// The console control handler on POSIX signals, and the few signals the
// layer claims.
//
// Emulates: SetConsoleCtrlHandler. SIGINT (Ctrl+C) as CTRL_C_EVENT, SIGQUIT
// (Ctrl+\) as CTRL_BREAK_EVENT and SIGHUP (the terminal hung up) as
// CTRL_CLOSE_EVENT are handed to the handlers, newest first; a true result
// ignores the signal, and otherwise it takes its default action. SIGPIPE and
// SIGXFSZ are ignored, so that a closed pipe or a file at its size limit is a
// failed write; SIGWINCH has the window size asked again. A signal the parent
// set to be ignored (nohup) stays ignored. Every other signal keeps its
// default: Ctrl+Z stops the run as it stops any program, and a fatal signal
// ends it with nothing to put back, since the layer changes no setting
// outside the instant that typing.cc holds every signal back.
// Cannot: run a handler on a thread of its own (it runs inside the signal
// handler, so it must touch nothing); report logoff and shutdown events.
#include <errno.h>
#include <signal.h>

#include "platform/posix/services.h"

namespace {

const int kHandlerLimit = 8;
PHANDLER_ROUTINE Handlers[kHandlerLimit];
volatile sig_atomic_t HandlerCount = 0;
volatile sig_atomic_t IgnoreCtrlC = 0;

// The signals that stand for console control events.
const int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGHUP};

DWORD EventOf(int signal) {
  if (signal == SIGINT) return CTRL_C_EVENT;
  if (signal == SIGQUIT) return CTRL_BREAK_EVENT;
  return CTRL_CLOSE_EVENT;
}

bool Handled(int signal) {
  DWORD event = EventOf(signal);
  if (event == CTRL_C_EVENT && IgnoreCtrlC) return true;
  for (int i = HandlerCount - 1; i >= 0; --i) {
    if (Handlers[i](event)) return true;
  }
  return false;
}

// Unhandled, the signal is raised again with its default action, so that the
// parent sees the run end by it.
void OnConsoleSignal(int signal) {
  int savedErrno = errno;
  if (Handled(signal)) {
    errno = savedErrno;
    return;
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, NULL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, NULL);
  raise(signal);
  errno = savedErrno;
}

void OnWindowChange(int) { PosixWindowChanged(); }

// Takes the signal, and gives it straight back when the parent had set it to
// be ignored: one call for each signal, not two. SA_RESTART: a write that a
// handled Ctrl+C interrupts (output paused with Ctrl+S) goes on.
void Claim(int signal, void (*handler)(int), const sigset_t* mask) {
  struct sigaction claim = {};
  claim.sa_handler = handler;
  claim.sa_flags = SA_RESTART;
  claim.sa_mask = *mask;
  struct sigaction old;
  if (sigaction(signal, &claim, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(signal, &old, NULL);
}

}  // namespace

// Runs with the claimed signals blocked, so that none comes between the
// calls; one that came meanwhile is delivered at the end, to its handler.
void PosixClaimSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
  sigaction(SIGXFSZ, &ignore, NULL);
  sigset_t mask, before;
  sigemptyset(&mask);
  for (int signal : kConsoleSignals) sigaddset(&mask, signal);
  sigaddset(&mask, SIGWINCH);
  sigprocmask(SIG_BLOCK, &mask, &before);
  for (int signal : kConsoleSignals) Claim(signal, OnConsoleSignal, &mask);
  Claim(SIGWINCH, OnWindowChange, &mask);
  sigprocmask(SIG_SETMASK, &before, NULL);
}

// Adds or removes a handler; a NULL handler sets or clears "ignore Ctrl+C".
// Fails with ERROR_NOT_ENOUGH_MEMORY when the handler list is full, and with
// ERROR_INVALID_PARAMETER when removing a handler that is not registered.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  if (HandlerRoutine == NULL) {
    IgnoreCtrlC = Add ? 1 : 0;
    return TRUE;
  }
  if (Add) {
    if (HandlerCount >= kHandlerLimit) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    Handlers[HandlerCount] = HandlerRoutine;
    HandlerCount = HandlerCount + 1;
    return TRUE;
  }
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
  return TRUE;
}
