// The banner, usage and summary texts on the console screen.
#ifndef DOTFOLD_INFO_INFO_H
#define DOTFOLD_INFO_INFO_H

#include <stdint.h>

#include "text/text.h"

// What ShowInfo shows below the banner line: the usage text, the summary, or
// (BannerAlone, or any other value) nothing.
enum InfoMode : int32_t { BannerAlone = 0, Usage = 1, Summary = 2 };

// The banner line, then the usage text or the summary, one ConsoleWrite and one
// ConsoleNewLine per line.
void ShowInfo(InfoMode mode);

// The same lines as ShowInfo(mode), in the same order, each handed to `take`
// (valid only during the call) in place of being drawn; nothing reaches the
// console. The version is read as ShowInfo reads it.
void InfoLines(InfoMode mode, void (*take)(TextView line));

#endif  // DOTFOLD_INFO_INFO_H
