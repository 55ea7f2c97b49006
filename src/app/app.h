// The process: start-up, the control handler and RunProgram.
#ifndef DOTFOLD_APP_APP_H
#define DOTFOLD_APP_APP_H

#include <stdint.h>

#include "platform/win32.h"

// The whole process: RunProcess, then ExitProcess with its result. Dotfold.exe's
// main calls this.
__attribute__((noreturn)) void DotfoldProcess();

// The process up to its end: console set-up, control handler, start-up handles,
// command tail, RunProgram, the tail released; returns the exit code. Nothing
// of the floating-point environment is set: the conversion computes in integer
// code that rounds as the x87 does by itself.
//
// Kept out of line, as is every step that a function which never returns
// calls (AnswersLinuxOption; the layer's start, its steps before the exit and
// its end by a signal: platform/posix): a function that never returns never
// checks the stack protector's guard, and whatever an optimising link inlines
// into it would go unchecked too. Out of line, the step's own return checks
// the guard for everything inlined into it.
__attribute__((noinline)) uint32_t RunProcess();

// The native executable's process (native_options.cc), from its main's argv:
// `--help` or `--version` alone is answered on standard output in lines ended
// by LF, and the process ends with 0; any other command line is DotfoldProcess.
__attribute__((noreturn)) void DotfoldNativeProcess(int argc, const char* const* argv);

// Reads the command line, shows the banner or usage, converts the address and
// sends the result where the options say. Returns the exit code, 0.
uint32_t RunProgram();

// True (handled) for Ctrl+C, Ctrl+Break and close; false for every other event.
BOOL WINAPI ConsoleControlHandler(DWORD eventType);

#endif  // DOTFOLD_APP_APP_H
