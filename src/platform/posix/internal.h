// Kept only while version.cc still names it: version.cc needs the ground
// floor alone (the system calls, the errno translation, the heap's calls).
#ifndef DOTFOLD_PLATFORM_POSIX_INTERNAL_H
#define DOTFOLD_PLATFORM_POSIX_INTERNAL_H

#include "platform/posix/ground.h"

#endif  // DOTFOLD_PLATFORM_POSIX_INTERNAL_H
