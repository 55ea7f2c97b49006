// The services floor of the POSIX terminal layer: the Windows calls of
// win32.h, on the terminal floor. They need one another only for start-up.
//   command_line.cc console_modes.cc console_output.cc console_input.cc
//   files.cc last_error.cc memory.cc modules.cc process.cc signals.cc
//   version.cc (resource_reader.cc is pure and serves version.cc)
//   image.cc   the running executable's image: its load bias and notes
//   start.cc   what main runs before the tool
#ifndef DOTFOLD_PLATFORM_POSIX_SERVICES_H
#define DOTFOLD_PLATFORM_POSIX_SERVICES_H

#include <link.h>

#include "platform/posix/terminal.h"

// Keeps argc and argv for GetCommandLineA (command_line.cc).
void PosixRecordArguments(int argc, char** argv);
// Blocks SIGPIPE and SIGXFSZ for the run; with a terminal on a standard
// descriptor claims the console's signals and SIGWINCH, and with none holds
// the console's signals back (signals.cc).
void PosixClaimSignals();
// Hands a console signal held back since start-up to the handlers; from
// PosixBeforeExit (signals.cc).
void PosixOfferHeldSignals();
// What ExitProcess does before the process ends: what the console drew goes
// out, and a console signal held back is handed on (process.cc). Out of line,
// as every step that a function which never returns calls (app/app.h,
// RunProcess).
__attribute__((noinline)) void PosixBeforeExit();
// Ends the process by SIGINT, with its default action, when a handler took
// one during the run; returns otherwise (signals.cc).
void PosixEndByCtrlC();
// The running executable's program headers, as mapped, and its load bias
// (image.cc). False when the auxiliary vector does not tell them.
struct PosixImage {
  const ElfW(Phdr)* headers;
  size_t count;
  uintptr_t bias;
};
bool PosixImageHeaders(PosixImage* image);
// The descriptor of the running image's note NAME of TYPE whose descriptor
// is SIZE bytes long, found through its PT_NOTE segments; nullptr when there
// is none (image.cc).
const void* PosixFindImageNote(const char* name, uint32_t type, uint32_t size);
// Whether PATH is the name that GetModuleFileNameA gave for the running
// executable (process.cc).
bool PosixNamesRunningExecutable(const char* path);
// What main runs before the tool: the arguments kept, the standard
// descriptors taken, the signals set up (start.cc). Out of line: main never
// returns (PosixBeforeExit).
__attribute__((noinline)) void PosixStartLayer(int argc, char** argv);

#endif  // DOTFOLD_PLATFORM_POSIX_SERVICES_H
