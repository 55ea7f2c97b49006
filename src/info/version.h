// The file version of an executable, read from its version resource.
#ifndef DOTFOLD_INFO_VERSION_H
#define DOTFOLD_INFO_VERSION_H

#include "text/text.h"

// "a.b.c.d" from the file's VS_FIXEDFILEINFO, or the empty text when no version can
// be read. The empty path stands for the running executable.
Text FileVersionText(TextView path);

#endif  // DOTFOLD_INFO_VERSION_H
