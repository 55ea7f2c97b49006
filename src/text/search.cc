// Byte searches sixteen bytes at a time (blocks/blocks.h).
//
// A block is loaded with one unaligned load that touches nothing beyond the
// run. The blocks go four at a time while 64 bytes remain, then one at a time;
// the block that holds what the search wants, and the last bytes of the run,
// go through the plain byte loop, which gives the exact position.
#include "text/search.h"

#include "blocks/blocks.h"

namespace {

// The first byte for which byteHit holds; blockHit marks those bytes in a block.
template <typename BlockHit, typename ByteHit>
const char* FindFirst(const char* at, const char* end, BlockHit blockHit, ByteHit byteHit) {
  while (end - at >= 64) {
    BlockMask hits =
        blockHit(LoadBlock(at)) | blockHit(LoadBlock(at + 16)) | blockHit(LoadBlock(at + 32)) | blockHit(LoadBlock(at + 48));
    if (AnySet(hits)) break;
    at += 64;
  }
  while (end - at >= 16 && !AnySet(blockHit(LoadBlock(at)))) at += 16;
  while (at != end && !byteHit(static_cast<unsigned char>(*at))) ++at;
  return at;
}

}  // namespace

const char* FindByte(const char* at, const char* end, char byte) {
  const Block pattern = RepeatedBlock(byte);
  const unsigned char wanted = static_cast<unsigned char>(byte);
  return FindFirst(
      at, end, [pattern](Block block) { return BlockMask(block == pattern); },
      [wanted](unsigned char c) { return c == wanted; });
}

const char* FindEitherByte(const char* at, const char* end, char first, char second) {
  const Block firstPattern = RepeatedBlock(first);
  const Block secondPattern = RepeatedBlock(second);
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
  const Block pattern = RepeatedBlock(byte);
  const unsigned char kept = static_cast<unsigned char>(byte);
  return FindFirst(
      at, end, [pattern](Block block) { return BlockMask(block != pattern); },
      [kept](unsigned char c) { return c != kept; });
}

const char* SkipDigits(const char* at, const char* end) {
  // A byte minus "0" is a digit's value, 0 to 9; every other byte gives more
  // than 9, compared unsigned.
  const Block zero = RepeatedBlock('0');
  const Block nine = RepeatedBlock(9);
  return FindFirst(
      at, end, [zero, nine](Block block) { return BlockMask(Block(block - zero) > nine); },
      [](unsigned char c) { return c < '0' || c > '9'; });
}
