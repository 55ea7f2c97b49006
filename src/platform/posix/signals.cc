// Signals, claimed once from main before the console is set up.
//
// Emulates: SetConsoleCtrlHandler's handlers for SIGINT (Ctrl+C), SIGQUIT
// (Ctrl+Break) and SIGHUP (close), handed to the handlers newest first, a true
// result ignoring the signal; every other signal whose default ends the
// process first gives the terminal back (leave.cc) and then ends it with that
// signal, so the parent sees it. SIGPIPE is ignored: a closed pipe is a failed
// write. SIGWINCH makes the window size be asked again; SIGCONT puts the
// layer's terminal settings back in place after a stop.
// Cannot: run a handler on a thread of its own (it runs inside the signal
// handler, so it must touch nothing); catch SIGKILL or SIGSTOP; report the
// logoff and shutdown events.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

const int kHandlerLimit = 8;
PHANDLER_ROUTINE Handlers[kHandlerLimit];
volatile sig_atomic_t HandlerCount = 0;
volatile sig_atomic_t IgnoreCtrlC = 0;

// The signals that stand for console control events.
const int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGHUP};

// Every other signal whose default action ends the process. The faults of the
// program itself (SIGSEGV and the like) are left to a sanitizer when one runs.
const int kFatalSignals[] = {
    SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGABRT,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#if !DOTFOLD_UNDER_ASAN
    SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
#endif
};

DWORD EventOf(int signal) {
  if (signal == SIGINT) return CTRL_C_EVENT;
  if (signal == SIGQUIT) return CTRL_BREAK_EVENT;
  return CTRL_CLOSE_EVENT;
}

bool OfferedToHandlers(int signal) {
  if (signal != SIGINT && signal != SIGQUIT && signal != SIGHUP) return false;
  DWORD event = EventOf(signal);
  if (event == CTRL_C_EVENT && IgnoreCtrlC) return true;
  for (int i = HandlerCount - 1; i >= 0; --i) {
    if (Handlers[i](event)) return true;
  }
  return false;
}

void OnFatal(int signal) {
  int savedErrno = errno;
  if (OfferedToHandlers(signal)) {
    errno = savedErrno;
    return;
  }
  PosixLeave(true);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, NULL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, NULL);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

void OnWindowChange(int) { PosixWindowChanged(); }

void OnContinue(int) {
  int savedErrno = errno;
  PosixReapplyTerminals();
  errno = savedErrno;
}

// Takes the signal, and gives it straight back when the parent had set it to
// be ignored (nohup, a background job): one call for each signal, not two.
// Runs with the claimed signals blocked, so none can come between the calls.
void Claim(int signal, void (*handler)(int), const sigset_t* mask) {
  struct sigaction claim = {};
  claim.sa_handler = handler;
  claim.sa_flags = SA_RESTART;
  claim.sa_mask = *mask;
  struct sigaction old;
  if (sigaction(signal, &claim, &old) == 0 && old.sa_handler == SIG_IGN) {
    sigaction(signal, &old, NULL);  // nohup stays nohup
  }
}

}  // namespace

// The console's own signals are claimed always, for the control handlers. The
// rest guard a terminal that the layer may change or read from, so they are
// claimed only when a standard descriptor is one: a run with every descriptor
// on files or pipes has nothing to give back, and saves the hundred or so
// sigaction calls.
void PosixClaimSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : kConsoleSignals) sigaddset(&mask, signal);
  for (int signal : kFatalSignals) sigaddset(&mask, signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&mask, signal);
#endif
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
  sigset_t waiting = mask, before;
  sigaddset(&waiting, SIGWINCH);
  sigaddset(&waiting, SIGCONT);
  sigprocmask(SIG_BLOCK, &waiting, &before);
  for (int signal : kConsoleSignals) Claim(signal, OnFatal, &mask);
  if (PosixTerminalAtStart()) {
    for (int signal : kFatalSignals) Claim(signal, OnFatal, &mask);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Claim(signal, OnFatal, &mask);
#endif
    Claim(SIGWINCH, OnWindowChange, &mask);
    Claim(SIGCONT, OnContinue, &mask);
  }
  // A signal that came meanwhile is delivered now, to the handler it found;
  // one the parent ignores was dropped when SIG_IGN went back.
  sigprocmask(SIG_SETMASK, &before, NULL);
}

bool PosixAddCtrlHandler(PHANDLER_ROUTINE handler) {
  if (HandlerCount >= kHandlerLimit) return false;
  Handlers[HandlerCount] = handler;
  HandlerCount = HandlerCount + 1;
  return true;
}

bool PosixRemoveCtrlHandler(PHANDLER_ROUTINE handler) {
  int found = -1;
  for (int i = HandlerCount - 1; i >= 0 && found < 0; --i) {
    if (Handlers[i] == handler) found = i;
  }
  if (found < 0) return false;
  for (int i = found; i + 1 < HandlerCount; ++i) Handlers[i] = Handlers[i + 1];
  HandlerCount = HandlerCount - 1;
  return true;
}

void PosixIgnoreCtrlC(bool ignore) { IgnoreCtrlC = ignore ? 1 : 0; }
