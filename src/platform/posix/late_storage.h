// Storage that only some runs touch, placed by the link of the shipped
// executable (cmake/read-only-first.ld) behind every other variable of the
// layer, the tool and the C library: a short run then writes one page of
// variables only (start.cc says why that counts). 1 comes before 2. Only the
// files that place such storage include this: stream.cc and memory.cc.
#ifndef DOTFOLD_PLATFORM_POSIX_LATE_STORAGE_H
#define DOTFOLD_PLATFORM_POSIX_LATE_STORAGE_H

#define DOTFOLD_LATE_STORAGE_1 __attribute__((section(".bss.dotfold.late.1")))  // the terminal's output bytes
#define DOTFOLD_LATE_STORAGE_2 __attribute__((section(".bss.dotfold.late.2")))  // the heap's arena

#endif  // DOTFOLD_PLATFORM_POSIX_LATE_STORAGE_H
