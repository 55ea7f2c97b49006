// The process heap: a small stack of blocks in static storage, over the C
// library's allocator.
//
// Emulates: GetProcessHeap, HeapAlloc (HEAP_ZERO_MEMORY for zeroed blocks) and
// HeapFree on the one process heap. A request for 0 bytes still gives a block.
// Cannot: honour other heaps, HEAP_GENERATE_EXCEPTIONS (there are none to
// raise) or HEAP_NO_SERIALIZE (the layer runs on one thread).
//
// The tool releases its texts in the reverse order of their making, nearly
// always, and a run needs a few hundred bytes of them. So blocks are taken from
// the top of an arena in static storage and the top moves back down as they are
// released: an ordinary run makes no allocator call at all (the allocator's
// first call costs system calls and page faults that are a good part of the
// whole run), and a command line of a hundred thousand arguments, each made and
// released in turn, reuses the same bytes instead of asking the allocator to map
// and unmap memory for each one. A block released out of order is marked and
// given back when everything above it has gone. What does not fit goes to
// malloc. Sanitizer builds use malloc alone, so that it checks every block.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/ground.h"

namespace {

const bool kUseArena = !DOTFOLD_UNDER_ASAN;

const DWORD kHeapZeroMemory = 0x00000008;
int ProcessHeap;  // its address is the heap's handle

// Every block starts with its header and is a whole number of 16-byte units,
// so that each block's bytes are aligned as malloc's would be.
struct BlockHeader {
  uint32_t units;      // the block's length with its header, in 16-byte units
  uint32_t belowUnits; // the length of the block below it, 0 for the first
  uint32_t released;   // released, waiting for the blocks above it to go
  uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 16, "a header is one unit");

const uint32_t kArenaUnits = 1024;  // 16 KiB
alignas(16) unsigned char Arena[kArenaUnits * 16];
uint32_t TopUnit = 0;        // the first free unit
uint32_t TopBlockUnits = 0;  // the length of the block at the top, 0 when empty

BlockHeader* HeaderAt(uint32_t unit) { return (BlockHeader*)(Arena + (size_t)unit * 16); }

bool InArena(const void* bytes) {
  const unsigned char* at = (const unsigned char*)bytes;
  return at >= Arena && at < Arena + sizeof Arena;
}

// A block from the top of the arena, or NULL when it does not fit.
void* ArenaTake(size_t bytes) {
  size_t units = 1 + (bytes + 15) / 16;
  if (units > kArenaUnits - TopUnit) return NULL;
  BlockHeader* header = HeaderAt(TopUnit);
  header->units = (uint32_t)units;
  header->belowUnits = TopBlockUnits;
  header->released = 0;
  TopUnit += (uint32_t)units;
  TopBlockUnits = (uint32_t)units;
  return header + 1;
}

// Marks the block released, then moves the top down past every released block.
void ArenaRelease(void* bytes) {
  BlockHeader* header = (BlockHeader*)bytes - 1;
  header->released = 1;
  while (TopBlockUnits != 0) {
    BlockHeader* top = HeaderAt(TopUnit - TopBlockUnits);
    if (!top->released) break;
    TopUnit -= TopBlockUnits;
    TopBlockUnits = top->belowUnits;
  }
}

}  // namespace

// The one heap; never NULL.
HANDLE WINAPI GetProcessHeap(void) { return &ProcessHeap; }

// A block of at least dwBytes, zeroed when asked; NULL when memory is short.
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  (void)hHeap;
  size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  bool zeroed = (dwFlags & kHeapZeroMemory) != 0;
  void* block = kUseArena ? ArenaTake(bytes) : NULL;
  if (block != NULL) {
    if (zeroed) memset(block, 0, bytes);
    return block;
  }
  return zeroed ? calloc(1, bytes) : malloc(bytes);
}

// Releases a block from HeapAlloc; NULL is accepted and does nothing.
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)hHeap;
  (void)dwFlags;
  if (lpMem != NULL && InArena(lpMem)) {
    ArenaRelease(lpMem);
  } else {
    free(lpMem);
  }
  return TRUE;
}
