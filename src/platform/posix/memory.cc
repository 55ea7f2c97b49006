// The process heap: a small stack of blocks in static storage, and pages of
// their own from the kernel for what does not fit.
//
// Emulates: GetProcessHeap, HeapAlloc (HEAP_ZERO_MEMORY for zeroed blocks) and
// HeapFree on the one process heap. A request for 0 bytes still gives a block.
// Cannot: honour other heaps, HEAP_GENERATE_EXCEPTIONS (there are none to
// raise) or HEAP_NO_SERIALIZE (the layer runs on one thread).
//
// The tool releases its texts in the reverse order of their making, nearly
// always, and a run needs a few hundred bytes of them. So blocks are taken from
// the top of an arena in static storage and the top moves back down as they are
// released: an ordinary run makes no system call for memory at all, and a
// command line of a hundred thousand arguments, each made and released in
// turn, reuses the same bytes. A block released out of order is marked and
// given back when everything above it has gone. The arena lies behind every
// other variable of the process, so that a short run's blocks share the page
// that holds them; a block that does not fit gets pages of its own (mmap
// through the system-call table), and no allocator is linked in. Sanitizer builds use malloc alone, so
// that it checks every block.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

#include "platform/posix/late_storage.h"
#include "platform/posix/sanitizer.h"
#include "platform/posix/services.h"

namespace {

const DWORD kHeapZeroMemory = 0x00000008;
int ProcessHeap;  // its address is the heap's handle

}  // namespace

// The one heap; never nullptr.
HANDLE WINAPI GetProcessHeap(void) { return &ProcessHeap; }

#if DOTFOLD_UNDER_ASAN

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  (void)hHeap;
  size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  return (dwFlags & kHeapZeroMemory) != 0 ? calloc(1, bytes) : malloc(bytes);
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)hHeap;
  (void)dwFlags;
  free(lpMem);
  return TRUE;
}

#else

namespace {

// Every block starts with its header and is a whole number of 16-byte units,
// so that each block's bytes are aligned as malloc's would be.
struct BlockHeader {
  uint32_t units;      // the block's length with its header, in 16-byte units
  uint32_t belowUnits; // the length of the block below it, 0 for the first
  uint32_t released;   // released, waiting for the blocks above it to go
  uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 16, "a header is one unit");

// A block with pages of its own: the mapping's length in front of it, and
// how far into the mapping the header lies.
struct MappedHeader {
  size_t length;
  size_t offset;
};
static_assert(sizeof(MappedHeader) == 16, "a mapped block stays 16-byte aligned");

// Behind every other variable: a /b run writes a few hundred bytes of it, in
// the page that holds them, and a summary the next page too.
const uint32_t kArenaUnits = 1024;  // 16 KiB
alignas(16) DOTFOLD_LATE_STORAGE_2 unsigned char Arena[kArenaUnits * 16];
uint32_t TopUnit = 0;        // the first free unit
uint32_t TopBlockUnits = 0;  // the length of the block at the top, 0 when empty

BlockHeader* HeaderAt(uint32_t unit) { return reinterpret_cast<BlockHeader*>(Arena + static_cast<size_t>(unit) * 16); }

bool InArena(const void* bytes) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  return at >= Arena && at < Arena + sizeof Arena;
}

// A block from the top of the arena, or nullptr when it does not fit.
void* ArenaTake(size_t bytes) {
  if (bytes > sizeof Arena) return nullptr;
  size_t units = 1 + (bytes + 15) / 16;
  if (units > kArenaUnits - TopUnit) return nullptr;
  BlockHeader* header = HeaderAt(TopUnit);
  header->units = static_cast<uint32_t>(units);
  header->belowUnits = TopBlockUnits;
  header->released = 0;
  TopUnit += static_cast<uint32_t>(units);
  TopBlockUnits = static_cast<uint32_t>(units);
  return header + 1;
}

// Marks the block released, then moves the top down past every released block.
void ArenaRelease(void* bytes) {
  BlockHeader* header = static_cast<BlockHeader*>(bytes) - 1;
  header->released = 1;
  while (TopBlockUnits != 0) {
    BlockHeader* top = HeaderAt(TopUnit - TopBlockUnits);
    if (!top->released) break;
    TopUnit -= TopBlockUnits;
    TopBlockUnits = top->belowUnits;
  }
}

// The huge page of x86-64 and AArch64 kernels with 4 KiB pages, and the least
// block that gets one.
const size_t kHugePage = size_t{2} << 20;
const size_t kHugeBlock = kHugePage / 4;

// A block of hundreds of kilobytes (the copy of a long command line) costs a
// page fault, and a page to clear, every 4 KiB: for a megabyte, more than the
// whole rest of a run. Where the kernel's pages are 4 KiB, such a block lies
// at the start of its own 2 MiB-aligned run of huge pages, which the kernel
// makes where transparent huge pages are enabled for memory that asks, one for
// 2 MiB; the mapping has room to align the run, and the block's pages are made
// at once after the advice (MADV_POPULATE_WRITE), or as they are touched where
// the kernel cannot. Elsewhere, or where the kernel declines the advice, the
// pages are ordinary ones. Smaller blocks get ordinary pages, all made at once
// by the mapping call. Fresh pages hold zeros already. (With transparent huge
// pages the kernel may compact memory to find one, as it may for any program
// that asks; a block of 512 KiB takes 2 MiB.)
void* MapBlock(size_t bytes) {
  if (bytes > SIZE_MAX / 4) return nullptr;
  const size_t length = sizeof(MappedHeader) + bytes;
  const bool huge = length >= kHugeBlock && getauxval(AT_PAGESZ) == 4096;
  const size_t spanned = (length + kHugePage - 1) / kHugePage * kHugePage;
  const size_t mapped = huge ? spanned + kHugePage : length;
  unsigned char* mapping = static_cast<unsigned char*>(PosixSysMap(mapped, !huge));
  if (mapping == nullptr) return nullptr;
  const size_t offset = huge ? (kHugePage - reinterpret_cast<uintptr_t>(mapping) % kHugePage) % kHugePage : 0;
  if (huge) PosixSysHugePages(mapping + offset, spanned, length);
  MappedHeader* header = reinterpret_cast<MappedHeader*>(mapping + offset);
  header->length = mapped;
  header->offset = offset;
  return header + 1;
}

void UnmapBlock(void* bytes) {
  MappedHeader* header = static_cast<MappedHeader*>(bytes) - 1;
  PosixSysUnmap(reinterpret_cast<unsigned char*>(header) - header->offset, header->length);
}

}  // namespace

// A block of at least dwBytes, zeroed when asked; NULL when memory is short.
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  (void)hHeap;
  size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  bool zeroed = (dwFlags & kHeapZeroMemory) != 0;
  void* block = ArenaTake(bytes);
  if (block == nullptr) return MapBlock(bytes);
  if (zeroed) memset(block, 0, bytes);
  return block;
}

// Releases a block from HeapAlloc; NULL is accepted and does nothing.
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)hHeap;
  (void)dwFlags;
  if (InArena(lpMem)) {
    ArenaRelease(lpMem);
  } else if (lpMem != nullptr) {
    UnmapBlock(lpMem);
  }
  return TRUE;
}

#endif  // DOTFOLD_UNDER_ASAN
