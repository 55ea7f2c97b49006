// The command line, read by the tool's own rules: the command tail after the
// program name, and its arguments separated by spaces, with a double quote at the
// start of an argument grouping bytes up to the next double quote.
#ifndef DOTFOLD_CMDLINE_CMDLINE_H
#define DOTFOLD_CMDLINE_CMDLINE_H

#include <stdint.h>

#include "text/text.h"

// Takes CommandTail from the process command line (GetCommandLineA). Called once
// at start-up, before RunProgram.
void TakeCommandTail();

// Lets go of CommandTail at the end of the process.
void ReleaseCommandTail();

// The piece of a command line after the program name and the spaces behind it.
TextView FindCommandTail(TextView commandLine);

// n = 0: the whole command tail; n >= 1: the n-th argument without its enclosing
// quotes, or the empty text when the tail holds fewer than n arguments.
// The text borrows its bytes from the process command line: nothing is copied
// and no memory is needed, and TextFree, which the caller calls as on any text,
// leaves the line alone. Asked for 1, 2, 3... in turn, each call goes on from
// where the previous argument ended, so the whole walk reads the tail once; any
// other order gives the same results, scanning from its start.
Text CommandArgument(uint32_t n);

// The n-th argument (n >= 1) of the given tail, as a view into it.
TextView FindArgument(TextView tail, uint32_t n);

#endif  // DOTFOLD_CMDLINE_CMDLINE_H
