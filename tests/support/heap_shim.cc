// The three process-heap calls of src/platform/win32.h over malloc and free, for
// programs that link the tool's library without a platform beneath it: the
// unit tests, the fuzzers that do not use the fake console, and the benchmarks.
#include <stdlib.h>

#include "platform/win32.h"

extern "C" {

HANDLE WINAPI GetProcessHeap(void) {
  static int heap;
  return &heap;
}

LPVOID WINAPI HeapAlloc(HANDLE, DWORD, SIZE_T bytes) { return malloc(bytes == 0 ? 1 : bytes); }

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID block) {
  free(block);
  return TRUE;
}

}  // extern "C"
