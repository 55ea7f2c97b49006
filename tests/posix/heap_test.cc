// The layer's process heap: blocks live side by side without overlapping,
// whatever order they are released in, and the arena beneath gives its bytes
// back so that a long walk of made-and-released texts stays in place.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/ground.h"
#include "platform/posix/sanitizer.h"
#include "platform/win32.h"

namespace {


const DWORD kZero = 0x00000008;  // HEAP_ZERO_MEMORY

struct Live {
  unsigned char* bytes;
  size_t size;
  unsigned char fill;
};

void Fill(Live* block) { memset(block->bytes, block->fill, block->size); }

bool Intact(const Live& block) {
  for (size_t i = 0; i < block.size; ++i) {
    if (block.bytes[i] != block.fill) return false;
  }
  return true;
}

// Each row makes blocks of the given sizes, then releases them in the given
// order; every block still held must keep its bytes after each release, and
// a new block made afterwards must not overlap any of them.
TEST(PosixHeap, BlocksKeepTheirBytesWhateverOrderTheyAreReleasedIn) {
  struct Row {
    const char* what;
    std::vector<size_t> sizes;
    std::vector<int> releaseOrder;
  } rows[] = {
      {"newest first, as texts are released", {12, 40, 7, 300}, {3, 2, 1, 0}},
      {"oldest first", {12, 40, 7, 300}, {0, 1, 2, 3}},
      {"a middle one first, then the top", {16, 16, 16, 16}, {1, 3, 2, 0}},
      {"zero bytes still give a block", {0, 0, 1}, {1, 0, 2}},
      {"more than the arena holds", {9000, 9000, 9000, 50}, {1, 3, 0, 2}},
      {"one block of megabytes", {3 << 20, 20}, {0, 1}},
  };
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Live> held;
    for (size_t i = 0; i < row.sizes.size(); ++i) {
      Live block{static_cast<unsigned char*>(HeapAlloc(heap, 0, row.sizes[i])), row.sizes[i],
                 static_cast<unsigned char>(0x41 + i)};
      ASSERT_NE(block.bytes, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.bytes) % 16, 0u) << "block " << i << " is not aligned";
      Fill(&block);
      held.push_back(block);
    }
    std::vector<bool> gone(held.size(), false);
    for (int index : row.releaseOrder) {
      EXPECT_TRUE(HeapFree(heap, 0, held[index].bytes));
      gone[index] = true;
      // A block made now takes only bytes that no held block uses.
      Live probe{static_cast<unsigned char*>(HeapAlloc(heap, 0, 24)), 24, 0xEE};
      ASSERT_NE(probe.bytes, nullptr);
      Fill(&probe);
      for (size_t i = 0; i < held.size(); ++i) {
        if (gone[i]) continue;
        EXPECT_TRUE(Intact(held[i])) << "block " << i << " after releasing block " << index;
      }
      HeapFree(heap, 0, probe.bytes);
    }
  }
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(PosixHeap, ZeroedBlocksAreZeroEvenWhereAnotherBlockWasBefore) {
  HANDLE heap = GetProcessHeap();
  for (size_t size : {size_t{1}, size_t{64}, size_t{5000}, size_t{20000}}) {
    unsigned char* dirty = static_cast<unsigned char*>(HeapAlloc(heap, 0, size));
    ASSERT_NE(dirty, nullptr);
    memset(dirty, 0xA5, size);
    HeapFree(heap, 0, dirty);
    unsigned char* clean = static_cast<unsigned char*>(HeapAlloc(heap, kZero, size));
    ASSERT_NE(clean, nullptr);
    std::string expected(size, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clean), size), expected) << size << " bytes";
    HeapFree(heap, 0, clean);
  }
}

// An argument walk: a block made and released a hundred thousand times, with
// one long-lived block beneath. The arena hands out the same bytes each time.
// (Sanitizer builds take every block from malloc, which promises no such thing.)
#if !DOTFOLD_UNDER_ASAN
TEST(PosixHeap, AWalkOfMadeAndReleasedBlocksReusesTheSameBytes) {
  HANDLE heap = GetProcessHeap();
  void* beneath = HeapAlloc(heap, 0, 100);
  ASSERT_NE(beneath, nullptr);
  void* first = HeapAlloc(heap, 0, 3);
  ASSERT_NE(first, nullptr);
  HeapFree(heap, 0, first);
  for (int i = 0; i < 100000; ++i) {
    void* block = HeapAlloc(heap, 0, 3);
    ASSERT_EQ(block, first) << "walk step " << i;
    HeapFree(heap, 0, block);
  }
  HeapFree(heap, 0, beneath);
}

// A block that the arena cannot hold has pages of its own; where the kernel
// maps none, HeapAlloc gives NULL, and the next request is served again.
TEST(PosixHeap, ABlockTheKernelWillNotMapIsNullAndTheHeapGoesOn) {
  HANDLE heap = GetProcessHeap();
  void* small = HeapAlloc(heap, 0, 40);
  ASSERT_NE(small, nullptr);
  PosixResetCalls();
  PosixFailCall(kCallMap, 1, false, ENOMEM);
  EXPECT_EQ(HeapAlloc(heap, 0, 100000), nullptr);
  void* big = HeapAlloc(heap, kZero, 100000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(PosixCallsMade(kCallMap), 2u);
  EXPECT_EQ(static_cast<unsigned char*>(big)[99999], 0);
  EXPECT_TRUE(HeapFree(heap, 0, big));
  EXPECT_EQ(PosixCallsMade(kCallUnmap), 1u);
  void* again = HeapAlloc(heap, 0, 40);  // from the arena: no call
  EXPECT_EQ(PosixCallsMade(kCallMap), 2u);
  HeapFree(heap, 0, again);
  HeapFree(heap, 0, small);
  PosixResetCalls();
}

// Whether any page of [from, from + size) is mapped in this process.
bool AnyPageMapped(const void* from, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t at = reinterpret_cast<uintptr_t>(from) / page * page;
  for (; at < reinterpret_cast<uintptr_t>(from) + size; at += page) {
    unsigned char resident;
    if (mincore(reinterpret_cast<void*>(at), page, &resident) == 0) return true;
  }
  return false;
}

// Blocks of a mapping of their own, from a small one to the copy of a command
// line of megabytes (a quarter of a huge page and more lie at the start of a
// run of 2 MiB-aligned huge pages where the kernel's pages are 4 KiB): each
// is zeroed and writable to its last byte, and released, gives back exactly
// the mapping it had, no more and no less. The advice for huge pages is only advice: refused, the
// block is just as good.
TEST(PosixHeap, MappedBlocksOfEverySizeAreWholeAndGoWhenReleased) {
  const bool smallPages = sysconf(_SC_PAGESIZE) == 4096;
  const size_t hugePage = size_t{2} << 20;
  struct Case {
    size_t size;
    bool huge;
    bool adviceRefused;
  } cases[] = {{100000, false, false},    {(512 << 10) - 32, false, false}, {(512 << 10) - 16, true, false},
               {1024050, true, false},    {hugePage - 16, true, false},     {hugePage, true, false},
               {(5 << 20) + 7, true, false}, {1024050, true, true}};
  HANDLE heap = GetProcessHeap();
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.size << " bytes" << (row.adviceRefused ? ", advice refused" : ""));
    PosixResetCalls();
    if (row.adviceRefused) PosixFailCall(kCallHugePages, 1, false, EINVAL);
    unsigned char* block = static_cast<unsigned char*>(HeapAlloc(heap, kZero, row.size));
    ASSERT_NE(block, nullptr);
    const bool huge = row.huge && smallPages;
    EXPECT_EQ(PosixCallsMade(kCallHugePages), huge ? 1u : 0u);
    if (huge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block - 16) % hugePage, 0u) << "not at the start of a huge page";
    }
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[row.size - 1], 0);
    memset(block, 0x5A, row.size);
    EXPECT_EQ(block[row.size / 2], 0x5A);
    const PosixMapping mapped = PosixLastMapped();
    const uintptr_t from = reinterpret_cast<uintptr_t>(mapped.memory);
    EXPECT_TRUE(from <= reinterpret_cast<uintptr_t>(block) - 16 &&
                reinterpret_cast<uintptr_t>(block) + row.size <= from + mapped.size)
        << "the block lies outside its mapping";
    ASSERT_TRUE(HeapFree(heap, 0, block));
    EXPECT_EQ(PosixCallsMade(kCallUnmap), 1u);
    const PosixMapping unmapped = PosixLastUnmapped();
    EXPECT_TRUE(unmapped.memory == mapped.memory && unmapped.size == mapped.size)
        << "released " << unmapped.size << " bytes at " << unmapped.memory << ", mapped " << mapped.size
        << " at " << mapped.memory;
    EXPECT_FALSE(AnyPageMapped(mapped.memory, mapped.size)) << "the block's pages stay mapped";
  }
  PosixResetCalls();
}
#endif

}  // namespace
