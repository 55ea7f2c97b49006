// Byte searches sixteen bytes at a time.
//
// The compiler's vector types (GCC and Clang, on every processor the tool is
// built for: SSE2 on x86-64, NEON on AArch64) test a block of sixteen bytes in a
// few instructions. A block is loaded with memcpy, one unaligned load that
// touches nothing beyond the run. The blocks go four at a time while 64 bytes
// remain, then one at a time; the block that holds what the search wants, and
// the last bytes of the run, go through the plain byte loop, which gives the
// exact position.
#include "text/search.h"

#include <stdint.h>
#include <string.h>

namespace {

typedef unsigned char Block __attribute__((vector_size(16)));
typedef signed char BlockMask __attribute__((vector_size(16)));  // what comparing two blocks gives: 0 or -1 a byte

Block Load(const char* at) {
  Block block;
  memcpy(&block, at, sizeof block);
  return block;
}

Block Repeated(char byte) {
  Block block;
  memset(&block, static_cast<unsigned char>(byte), sizeof block);
  return block;
}

bool AnySet(BlockMask mask) {
  uint64_t halves[2];
  memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The first byte for which byteHit holds; blockHit marks those bytes in a block.
template <typename BlockHit, typename ByteHit>
const char* FindFirst(const char* at, const char* end, BlockHit blockHit, ByteHit byteHit) {
  while (end - at >= 64) {
    BlockMask hits = blockHit(Load(at)) | blockHit(Load(at + 16)) | blockHit(Load(at + 32)) | blockHit(Load(at + 48));
    if (AnySet(hits)) break;
    at += 64;
  }
  while (end - at >= 16 && !AnySet(blockHit(Load(at)))) at += 16;
  while (at != end && !byteHit(static_cast<unsigned char>(*at))) ++at;
  return at;
}

}  // namespace

const char* FindByte(const char* at, const char* end, char byte) {
  const Block pattern = Repeated(byte);
  const unsigned char wanted = static_cast<unsigned char>(byte);
  return FindFirst(
      at, end, [pattern](Block block) { return BlockMask(block == pattern); },
      [wanted](unsigned char c) { return c == wanted; });
}

const char* FindEitherByte(const char* at, const char* end, char first, char second) {
  const Block firstPattern = Repeated(first);
  const Block secondPattern = Repeated(second);
  const unsigned char firstWanted = static_cast<unsigned char>(first);
  const unsigned char secondWanted = static_cast<unsigned char>(second);
  return FindFirst(
      at, end,
      [firstPattern, secondPattern](Block block) {
        return BlockMask((block == firstPattern) | (block == secondPattern));
      },
      [firstWanted, secondWanted](unsigned char c) { return c == firstWanted || c == secondWanted; });
}

const char* SkipByte(const char* at, const char* end, char byte) {
  const Block pattern = Repeated(byte);
  const unsigned char kept = static_cast<unsigned char>(byte);
  return FindFirst(
      at, end, [pattern](Block block) { return BlockMask(block != pattern); },
      [kept](unsigned char c) { return c != kept; });
}

const char* SkipDigits(const char* at, const char* end) {
  // A byte minus "0" is a digit's value, 0 to 9; every other byte gives more
  // than 9, compared unsigned.
  const Block zero = Repeated('0');
  const Block nine = Repeated(9);
  return FindFirst(
      at, end, [zero, nine](Block block) { return BlockMask(Block(block - zero) > nine); },
      [](unsigned char c) { return c < '0' || c > '9'; });
}
