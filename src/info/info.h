// The banner, usage and summary texts on the console screen.
#ifndef DOTFOLD_INFO_INFO_H
#define DOTFOLD_INFO_INFO_H

#include <stdint.h>

typedef int32_t InfoMode;
const InfoMode Usage = 1;
const InfoMode Summary = 2;

// The banner line, then the usage text or the summary, one ConsoleWrite and one
// ConsoleNewLine a line.
void ShowInfo(InfoMode mode);

#endif  // DOTFOLD_INFO_INFO_H
