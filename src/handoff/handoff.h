// Typing a command line into the console input, for the shell that started us.
#ifndef DOTFOLD_HANDOFF_HANDOFF_H
#define DOTFOLD_HANDOFF_HANDOFF_H

#include "text/text.h"

// Queues one key press and one key release for each byte of the text in the
// console input of standard input, then yields the time slice. At most 130 bytes:
// a longer text is refused whole.
void TypeIntoConsole(TextView text);

#endif  // DOTFOLD_HANDOFF_HANDOFF_H
