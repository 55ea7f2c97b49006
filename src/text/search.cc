// Byte searches sixteen bytes at a time (blocks/blocks.h).
//
// A block is loaded with one unaligned load that touches nothing beyond the
// run. The blocks go four at a time while 64 bytes remain, then one at a time;
// the block that holds what the search wants, and the last bytes of the run,
// go through the plain byte loop, which gives the exact position.
#include "text/search.h"

#include "blocks/blocks.h"

namespace {

// The first position for which byteHit holds; blockHit marks those positions
// in the sixteen from where it is given. A hit at a position may depend on
// the Reach bytes after it, which must lie inside the run: a position with
// fewer bytes after it is never a hit.
template <int Reach, typename BlockHit, typename ByteHit>
const char* FindFirst(const char* at, const char* end, BlockHit blockHit, ByteHit byteHit) {
  // (A test of two loads a block is not grouped: the code stays small.)
  while (Reach == 0 && end - at >= 64) {
    BlockMask hits = blockHit(at) | blockHit(at + 16) | blockHit(at + 32) | blockHit(at + 48);
    if (AnySet(hits)) break;
    at += 64;
  }
  while (end - at >= 16 + Reach && !AnySet(blockHit(at))) at += 16;
  while (end - at > Reach && !byteHit(at)) ++at;
  return end - at > Reach ? at : end;
}

// FindFirst for a test of one byte at a time.
template <typename BlockHit, typename ByteHit>
const char* FindFirstByte(const char* at, const char* end, BlockHit blockHit, ByteHit byteHit) {
  return FindFirst<0>(
      at, end, [blockHit](const char* from) { return blockHit(LoadBlock(from)); },
      [byteHit](const char* from) { return byteHit(static_cast<unsigned char>(*from)); });
}

}  // namespace

const char* FindByte(const char* at, const char* end, char byte) {
  const Block pattern = RepeatedBlock(byte);
  const unsigned char wanted = static_cast<unsigned char>(byte);
  return FindFirstByte(
      at, end, [pattern](Block block) { return BlockMask(block == pattern); },
      [wanted](unsigned char c) { return c == wanted; });
}

const char* SkipByte(const char* at, const char* end, char byte) {
  const Block pattern = RepeatedBlock(byte);
  const unsigned char kept = static_cast<unsigned char>(byte);
  return FindFirstByte(
      at, end, [pattern](Block block) { return BlockMask(block != pattern); },
      [kept](unsigned char c) { return c != kept; });
}

const char* SkipDigits(const char* at, const char* end) {
  // A byte minus "0" is a digit's value, 0 to 9; every other byte gives more
  // than 9, compared unsigned.
  const Block zero = RepeatedBlock('0');
  const Block nine = RepeatedBlock(9);
  return FindFirstByte(
      at, end, [zero, nine](Block block) { return BlockMask(Block(block - zero) > nine); },
      [](unsigned char c) { return c < '0' || c > '9'; });
}

const char* FindEitherBeforeAny(const char* at, const char* end, char first, char second, const char (&next)[3]) {
  const Block firstPattern = RepeatedBlock(first);
  const Block secondPattern = RepeatedBlock(second);
  const Block nextPatterns[3] = {RepeatedBlock(next[0]), RepeatedBlock(next[1]), RepeatedBlock(next[2])};
  // Each position's byte and the byte after it, in two overlapping loads: one
  // pass, however many of the leading bytes the run holds.
  return FindFirst<1>(
      at, end,
      [firstPattern, secondPattern, nextPatterns](const char* from) {
        Block lead = LoadBlock(from);
        Block after = LoadBlock(from + 1);
        return BlockMask(((lead == firstPattern) | (lead == secondPattern)) &
                         ((after == nextPatterns[0]) | (after == nextPatterns[1]) | (after == nextPatterns[2])));
      },
      [first, second, &next](const char* from) {
        return (from[0] == first || from[0] == second) && (from[1] == next[0] || from[1] == next[1] || from[1] == next[2]);
      });
}
