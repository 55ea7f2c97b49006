// The console control handler on POSIX signals, and the few signals the
// layer claims.
//
// Emulates: SetConsoleCtrlHandler. SIGINT (Ctrl+C) as CTRL_C_EVENT, SIGQUIT
// (Ctrl+\) as CTRL_BREAK_EVENT and SIGHUP (the terminal hung up) as
// CTRL_CLOSE_EVENT are handed to the handlers, newest first; a true result
// ignores the signal, and otherwise it takes its default action. A run that
// took SIGINT so goes on to its end and then ends by SIGINT, with its default
// action: a shell that waits for it learns of the Ctrl+C and stops its loop or
// script, as cmd ends a batch file that Ctrl+C reached. SIGPIPE and
// SIGXFSZ are blocked for the whole run, so that a closed pipe or a file at
// its size limit is a failed write (EPIPE, EFBIG) that ends nothing; SIGWINCH
// has the window size asked again. A signal the parent set to be ignored
// (nohup) stays ignored. Every other signal keeps its default: Ctrl+Z stops
// the run as it stops any program, and a fatal signal ends it with nothing to
// put back, since the layer changes no setting outside the instant that
// typing.cc holds every signal back.
//
// With a terminal on a standard descriptor the console's signals get a
// handler at once: a write to the terminal may wait for as long as the user
// keeps output paused (Ctrl+S), and Ctrl+C must reach the handlers meanwhile.
// With none, a run cannot be kept waiting, and the console's signals are held
// back (blocked) with SIGPIPE and SIGXFSZ in the one system call of the
// layer's start: one that came meanwhile is handed to the handlers as the
// process ends (ExitProcess), and a declined one then ends it by its default.
// Cannot: run a handler on a thread of its own (it runs inside the signal
// handler, so it must touch nothing); report logoff and shutdown events.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include "platform/posix/services.h"

namespace {

const int kHandlerLimit = 8;
PHANDLER_ROUTINE Handlers[kHandlerLimit];
volatile sig_atomic_t HandlerCount = 0;
volatile sig_atomic_t IgnoreCtrlC = 0;
volatile sig_atomic_t TookCtrlC = 0;  // a SIGINT was handled: the run ends by it

// A signal's bit in the kernel's set of signals (platform/posix/sys.h); every
// signal the layer names is one of the first 64.
constexpr uint64_t Bit(int signal) { return uint64_t{1} << (signal - 1); }

// The signals that stand for console control events, as kernel bits (in the
// code itself, not in a table that a run would read).
constexpr uint64_t kConsoleSignals = Bit(SIGINT) | Bit(SIGQUIT) | Bit(SIGHUP);
const int kLastConsoleSignal = SIGQUIT > SIGINT ? (SIGQUIT > SIGHUP ? SIGQUIT : SIGHUP) : SIGINT;

// The console's signals that start-up held back and that the parent had not
// blocked itself: the ones handed to the handlers at the end, as kernel bits.
uint64_t Held = 0;
bool Holding = false;

void Unblock(int signal) {
  PosixKernelSignals only = {};
  only.bits[0] = Bit(signal);
  PosixSysSignalMask(SIG_UNBLOCK, &only, nullptr);
}

DWORD EventOf(int signal) {
  if (signal == SIGINT) return CTRL_C_EVENT;
  if (signal == SIGQUIT) return CTRL_BREAK_EVENT;
  return CTRL_CLOSE_EVENT;
}

bool Offered(int signal) {
  DWORD event = EventOf(signal);
  if (event == CTRL_C_EVENT && IgnoreCtrlC) return true;
  for (int i = HandlerCount - 1; i >= 0; --i) {
    if (Handlers[i](event)) return true;
  }
  return false;
}

bool Handled(int signal) {
  bool handled = Offered(signal);
  if (handled && signal == SIGINT) TookCtrlC = 1;
  return handled;
}

// The signal with its default action, now: the parent sees the run end by it.
// Out of line: ExitProcess, which never returns, calls it through
// PosixEndByCtrlC (app/app.h, RunProcess).
__attribute__((noinline)) void EndBy(int signal) {
  struct sigaction fallback = {};  // no signal blocked in the handler's mask
  fallback.sa_handler = SIG_DFL;
  PosixSysSignalAction(signal, &fallback, nullptr);
  Unblock(signal);
  raise(signal);
}

// Unhandled, the signal is raised again with its default action, so that the
// parent sees the run end by it.
void OnConsoleSignal(int signal) {
  int savedErrno = errno;
  if (!Handled(signal)) EndBy(signal);
  errno = savedErrno;
}

void OnWindowChange(int) { PosixWindowChanged(); }

// Takes the signal, and gives it straight back when the parent had set it to
// be ignored: one call for each signal, not two. SA_RESTART: a write that a
// handled Ctrl+C interrupts (output paused with Ctrl+S) goes on. The mask's
// first 64 signals are the handler's mask (sigaction's sa_mask begins with
// them, the word that PosixSysSignalAction hands the kernel).
void Claim(int signal, void (*handler)(int), const PosixKernelSignals* mask) {
  struct sigaction claim = {};
  claim.sa_handler = handler;
  claim.sa_flags = SA_RESTART;
  memcpy(&claim.sa_mask, &mask->bits[0], sizeof mask->bits[0]);
  struct sigaction old;
  if (PosixSysSignalAction(signal, &claim, &old) == 0 && old.sa_handler == SIG_IGN) {
    PosixSysSignalAction(signal, &old, nullptr);
  }
}

}  // namespace

// The claims run with the claimed signals blocked, so that none comes between
// the calls; one that came meanwhile is delivered at the end, to its handler.
void PosixClaimSignals() {
  const uint64_t kWritesFail = Bit(SIGPIPE) | Bit(SIGXFSZ);
  PosixKernelSignals block = {}, before = {};
  block.bits[0] = kWritesFail | kConsoleSignals;
  bool terminal = PosixAnyTerminal();
  if (terminal) block.bits[0] |= Bit(SIGWINCH);
  if (PosixSysSignalMask(SIG_BLOCK, &block, &before) != 0) return;
  if (!terminal) {
    Held = kConsoleSignals & ~before.bits[0];
    Holding = true;
    return;
  }
  for (int signal = 1; signal <= kLastConsoleSignal; ++signal) {
    if (kConsoleSignals & Bit(signal)) Claim(signal, OnConsoleSignal, &block);
  }
  Claim(SIGWINCH, OnWindowChange, &block);
  before.bits[0] |= kWritesFail;
  PosixSysSignalMask(SIG_SETMASK, &before, nullptr);
}

// A console signal held back since start-up goes to the handlers now; one
// that they decline is let through and takes its default action, unless the
// parent had it ignored. Nothing came: one question, and no other call.
void PosixOfferHeldSignals() {
  if (!Holding) return;
  PosixKernelSignals pending = {};
  if (PosixSysSignalPending(&pending) != 0) return;
  const uint64_t due = Held & pending.bits[0];
  if (due == 0) return;
  for (int signal = 1; signal <= kLastConsoleSignal; ++signal) {
    if (!(due & Bit(signal))) continue;
    struct sigaction now;
    if (PosixSysSignalAction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    if (Handled(signal)) continue;
    Unblock(signal);  // the default action, now
  }
}

// A run that took Ctrl+C ends by SIGINT, its work done; otherwise nothing
// happens. From ExitProcess, as the last thing before the exit.
void PosixEndByCtrlC() {
  if (TookCtrlC) EndBy(SIGINT);
}

// Adds or removes a handler; a null handler sets or clears "ignore Ctrl+C".
// Fails with ERROR_NOT_ENOUGH_MEMORY when the handler list is full, and with
// ERROR_INVALID_PARAMETER when removing a handler that is not registered.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  if (HandlerRoutine == nullptr) {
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
