// Byte searches a 64-bit word at a time.
//
// A word of eight bytes is loaded with memcpy (one unaligned load on the
// processors the tool runs on, and no access beyond the run) and tested as a
// whole; a word that holds what the search wants, and the last bytes of the
// run, go through the plain byte loop, which gives the exact position.
#include "text/search.h"

#include <stdint.h>
#include <string.h>

namespace {

const uint64_t Ones = 0x0101010101010101u;   // 0x01 in every byte
const uint64_t Highs = 0x8080808080808080u;  // the top bit of every byte

uint64_t Word(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

uint64_t Repeated(char byte) { return Ones * static_cast<unsigned char>(byte); }

// Nonzero when some byte of the word is 0. The lowest zero byte borrows from
// none below it, so it always sets its top bit; a byte that is not zero and has
// no borrow coming in never does.
uint64_t HoldsZeroByte(uint64_t word) { return (word - Ones) & ~word & Highs; }

// True when all eight bytes are "0" to "9" (0x30 to 0x39). A byte of 0x80 or
// more shows in the word itself; below that, adding 0x46 reaches the top bit
// exactly from 0x3A on, without a carry into the next byte, and subtracting
// 0x30 from the lowest byte below 0x30 sets it, as no borrow comes from below.
bool AllDigits(uint64_t word) {
  return ((word | (word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & Highs) == 0;
}

}  // namespace

const char* FindByte(const char* at, const char* end, char byte) {
  const uint64_t pattern = Repeated(byte);
  while (end - at >= 8 && !HoldsZeroByte(Word(at) ^ pattern)) at += 8;
  while (at != end && *at != byte) ++at;
  return at;
}

const char* FindEitherByte(const char* at, const char* end, char first, char second) {
  const uint64_t firstPattern = Repeated(first);
  const uint64_t secondPattern = Repeated(second);
  while (end - at >= 8) {
    uint64_t word = Word(at);
    if (HoldsZeroByte(word ^ firstPattern) | HoldsZeroByte(word ^ secondPattern)) break;
    at += 8;
  }
  while (at != end && *at != first && *at != second) ++at;
  return at;
}

const char* SkipByte(const char* at, const char* end, char byte) {
  const uint64_t pattern = Repeated(byte);
  while (end - at >= 8 && Word(at) == pattern) at += 8;
  while (at != end && *at == byte) ++at;
  return at;
}

const char* SkipDigits(const char* at, const char* end) {
  while (end - at >= 8 && AllDigits(Word(at))) at += 8;
  while (at != end && *at >= '0' && *at <= '9') ++at;
  return at;
}
