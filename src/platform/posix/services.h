// The services floor of the POSIX terminal layer: the Windows calls of
// win32.h, on the terminal floor. They need one another only for start-up.
//   console_modes.cc console_output.cc console_input.cc files.cc memory.cc
//   modules.cc process.cc signals.cc version.cc (resource_reader.cc is pure and
//   serves version.cc)
#ifndef DOTFOLD_PLATFORM_POSIX_SERVICES_H
#define DOTFOLD_PLATFORM_POSIX_SERVICES_H

#include "platform/posix/terminal.h"

// Keeps argc and argv for GetCommandLineA (process.cc).
void PosixRecordArguments(int argc, char** argv);
// Blocks SIGPIPE and SIGXFSZ for the run; with a terminal on a standard
// descriptor claims the console's signals and SIGWINCH, and with none holds
// the console's signals back (signals.cc).
void PosixClaimSignals();
// Hands a console signal held back since start-up to the handlers; from
// ExitProcess (signals.cc).
void PosixOfferHeldSignals();
// Ends the process by SIGINT, with its default action, when a handler took
// one during the run; returns otherwise (signals.cc).
void PosixEndByCtrlC();
// What main runs before the tool: arguments, standard descriptors, signals.
void PosixStartLayer(int argc, char** argv);

#endif  // DOTFOLD_PLATFORM_POSIX_SERVICES_H
