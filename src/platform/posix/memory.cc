// The process heap over the C library's allocator.
//
// Emulates: GetProcessHeap, HeapAlloc (HEAP_ZERO_MEMORY for zeroed blocks) and
// HeapFree on the one process heap. A request for 0 bytes still gives a block.
// Cannot: honour other heaps, HEAP_GENERATE_EXCEPTIONS (there are none to
// raise) or HEAP_NO_SERIALIZE (the allocator always locks).
#include <stdlib.h>

#include "platform/posix/internal.h"

namespace {

const DWORD kHeapZeroMemory = 0x00000008;
int ProcessHeap;  // its address is the heap's handle

}  // namespace

// The one heap; never NULL.
HANDLE WINAPI GetProcessHeap(void) { return &ProcessHeap; }

// A block of at least dwBytes, zeroed when asked; NULL when memory is short.
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  (void)hHeap;
  size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  return (dwFlags & kHeapZeroMemory) ? calloc(1, bytes) : malloc(bytes);
}

// Releases a block from HeapAlloc; NULL is accepted and does nothing.
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)hHeap;
  (void)dwFlags;
  free(lpMem);
  return TRUE;
}
