// Blocks of sixteen bytes, tested at once, for the byte searches of the tool
// (text/search.cc) and of the POSIX layer's command-line join.
//
// The compiler's vector types (GCC and Clang, on every processor the tool is
// built for: SSE2 on x86-64, NEON on AArch64) compare a block in a few
// instructions. Comparing two blocks gives a mask: 0 or all ones per byte.
// Nothing here includes the platform, so the tool and the layer share it.
#ifndef DOTFOLD_BLOCKS_BLOCKS_H
#define DOTFOLD_BLOCKS_BLOCKS_H

#include <stdint.h>
#include <string.h>

typedef unsigned char Block __attribute__((vector_size(16)));
typedef signed char BlockMask __attribute__((vector_size(16)));

// The sixteen bytes at `at`, wherever it points: one unaligned load (memcpy)
// that reads those bytes and no others.
inline Block LoadBlock(const char* at) {
  Block block;
  memcpy(&block, at, sizeof block);
  return block;
}

// A block of sixteen copies of `byte`: one broadcast into a vector register
// (a memset into the block would give it a place on the stack, and each
// search a stack-protector check with it).
inline Block RepeatedBlock(char byte) {
  const unsigned char b = static_cast<unsigned char>(byte);
  return Block{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

// Whether any byte of the mask is marked.
inline bool AnySet(BlockMask mask) {
  uint64_t halves[2];
  memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

#endif  // DOTFOLD_BLOCKS_BLOCKS_H
