// The command line on POSIX, joined from argv.
//
// Emulates: GetCommandLineA from argv, quoted so that the tool's own rules
// read every argument back as one argument, whatever it holds, and made in
// argv's own memory where nothing needs quotes (the process's argv, and so
// /proc/PID/cmdline, then reads as the one joined string).
// Cannot: give back an argument's original quoting, or a double quote inside
// an argument that needs quotes (it becomes a single quote there, since the
// tool's rules have no way to write it).
#include <stdint.h>
#include <string.h>
#include <sys/auxv.h>

#include "blocks/blocks.h"
#include "platform/posix/services.h"

namespace {

int ArgumentCount = 0;
char** Arguments = nullptr;
char* CommandLine = nullptr;

bool SplitsAnArgument(unsigned char c) { return c <= 0x20 || c == '"'; }

// The bytes of the block that would split an argument, marked.
BlockMask SplittingBytes(Block block) {
  return BlockMask(block <= RepeatedBlock(' ')) | BlockMask(block == RepeatedBlock('"'));
}

// The tool reads an argument up to the next space, and a quoted one up to
// the next double quote; the program name up to its first byte of 0x20 or
// less. So an argument that is empty, or holds such a byte or a double quote,
// is enclosed in double quotes, and a double quote inside it becomes a single
// quote: no argument can then end early or turn into further arguments.
// An argument may be 128 KB long: it is tested in blocks of sixteen bytes, four
// at a time, each loaded with memcpy (nothing beyond the argument is read),
// and the last few bytes one by one.
bool NeedsQuotes(const char* argument, size_t length) {
  if (length == 0) return true;
  const char* at = argument;
  const char* end = argument + length;
  for (; end - at >= 64; at += 64) {
    if (AnySet(SplittingBytes(LoadBlock(at)) | SplittingBytes(LoadBlock(at + 16)) | SplittingBytes(LoadBlock(at + 32)) |
               SplittingBytes(LoadBlock(at + 48))))
      return true;
  }
  for (; end - at >= 16; at += 16) {
    if (AnySet(SplittingBytes(LoadBlock(at)))) return true;
  }
  for (; at != end; ++at) {
    if (SplitsAnArgument(static_cast<unsigned char>(*at))) return true;
  }
  return false;
}

// A block read from an address that is a multiple of 16.
typedef unsigned char AlignedBlock __attribute__((vector_size(16), aligned(16), may_alias));

// The first byte of the NUL-ended string at `at` for which byteHit holds
// (which it must for the NUL); blockHit marks those bytes in a block. One pass
// that reads whole blocks of sixteen bytes from addresses that are multiples
// of 16, as the C library's strlen does: such a block never crosses a page, so
// the bytes read beyond the NUL, in the last block, are mapped memory, though
// no part of the string (which is why the address sanitizer is told to leave
// the function alone). Nothing before the string is read.
template <typename BlockHit, typename ByteHit>
__attribute__((no_sanitize("address"))) const char* FirstInString(const char* at, BlockHit blockHit,
                                                                   ByteHit byteHit) {
  for (; (reinterpret_cast<uintptr_t>(at) & 15) != 0; ++at) {
    if (byteHit(static_cast<unsigned char>(*at))) return at;
  }
  while (!AnySet(blockHit(*reinterpret_cast<const AlignedBlock*>(at)))) at += 16;
  while (!byteHit(static_cast<unsigned char>(*at))) ++at;
  return at;
}

// strlen, sixteen bytes at a time.
size_t LengthOf(const char* argument) {
  const Block nul = RepeatedBlock(0);
  return static_cast<size_t>(
      FirstInString(
          argument, [nul](Block block) { return BlockMask(block == nul); },
          [](unsigned char c) { return c == 0; }) -
      argument);
}

// Copies `length` bytes of `argument` to `out` with every double quote made a
// single quote, sixteen at a time and the last few one by one; returns the
// end of the copy.
char* CopyQuotesTurned(char* out, const char* argument, size_t length) {
  const Block quote = RepeatedBlock('"');
  const Block turn = RepeatedBlock('"' ^ '\'');
  size_t at = 0;
  for (; length - at >= 16; at += 16) {
    Block block = LoadBlock(argument + at);
    block ^= Block(BlockMask(block == quote)) & turn;
    memcpy(out + at, &block, sizeof block);
  }
  for (; at < length; ++at) out[at] = argument[at] == '"' ? '\'' : argument[at];
  return out + length;
}

// The arguments joined into `line`, which has room for `room` bytes, with one
// space between them and quotes where needed; false, with the line unfinished,
// when they do not fit.
bool CopyJoined(char* line, size_t room) {
  char* end = line;
  for (int i = 0; i < ArgumentCount; ++i) {
    size_t argumentLength = LengthOf(Arguments[i]);
    // At most a space, the argument, two quotes and the closing NUL.
    if (argumentLength > room || room - argumentLength < 4 || static_cast<size_t>(end - line) > room - argumentLength - 4)
      return false;
    if (i > 0) *end++ = ' ';
    if (!NeedsQuotes(Arguments[i], argumentLength)) {
      memcpy(end, Arguments[i], argumentLength);
      end += argumentLength;
      continue;
    }
    *end++ = '"';
    end = CopyQuotesTurned(end, Arguments[i], argumentLength);
    *end++ = '"';
  }
  *end = 0;
  return true;
}

// The room the joined line needs where the arguments lie as the kernel lays
// them out, one after the other in order, each ended by its NUL: the bytes they
// span (only the last is measured) and two quotes each, with the NUL. 0 where
// they cannot lie so: out of order, or further apart than the longest argument
// the kernel passes (MAX_ARG_STRLEN, 32 pages with its NUL), so that the room
// is never more than the kernel could have passed. The copy finds out any
// other layout, since it checks the room as it goes.
size_t RoomFromSpan() {
  uintptr_t page = static_cast<uintptr_t>(getauxval(AT_PAGESZ));
  const uintptr_t longest = 32 * (page != 0 ? page : 4096);
  for (int i = 1; i < ArgumentCount; ++i) {
    uintptr_t at = reinterpret_cast<uintptr_t>(Arguments[i]), before = reinterpret_cast<uintptr_t>(Arguments[i - 1]);
    if (at <= before || at - before > longest) return 0;
  }
  const char* last = Arguments[ArgumentCount - 1];
  size_t lastLength = LengthOf(last);
  if (lastLength >= longest) return 0;
  size_t span = static_cast<size_t>(reinterpret_cast<uintptr_t>(last) - reinterpret_cast<uintptr_t>(Arguments[0])) +
                lastLength + 1;
  return span + 2 * static_cast<size_t>(ArgumentCount) + 1;
}

// The arguments joined in a copy. Its length is taken from the span of the
// arguments, so that a line of megabytes is read once to be copied, not once
// more to be measured; where they lie otherwise, or where memory for that room
// is short, it is measured first.
char* JoinArguments() {
  size_t room = ArgumentCount > 0 ? RoomFromSpan() : 0;
  if (room != 0) {
    char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, room));
    if (line != nullptr && CopyJoined(line, room)) return line;
    HeapFree(GetProcessHeap(), 0, line);
  }
  room = 1;
  for (int i = 0; i < ArgumentCount; ++i) room += LengthOf(Arguments[i]) + 3;
  char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, room));
  if (line == nullptr) return nullptr;
  CopyJoined(line, room);
  return line;
}

// The length of the argument, or -1 when it needs quotes: one pass that finds
// its NUL and tests its bytes at once (FirstInString).
size_t CleanLength(const char* argument) {
  const char* at = FirstInString(
      argument, [](Block block) { return SplittingBytes(block); },
      [](unsigned char c) { return SplitsAnArgument(c); });
  return *at == 0 && at != argument ? static_cast<size_t>(at - argument) : static_cast<size_t>(-1);
}

// The kernel lays the argument strings out one after the other, each ended by
// its NUL. Where they lie so and none needs quotes, the line is argv itself
// with a space written over each NUL between two arguments: no copy of a line
// that may be megabytes long. (Since argv then reads as one string, this is
// done only once nothing else reads the arguments: the tool's first request.)
// nullptr when the arguments do not lie so, or one needs quotes.
char* JoinInPlace() {
  for (int i = 0; i < ArgumentCount; ++i) {
    size_t length = CleanLength(Arguments[i]);
    if (length == static_cast<size_t>(-1)) return nullptr;
    if (i + 1 < ArgumentCount && Arguments[i] + length + 1 != Arguments[i + 1]) return nullptr;
  }
  for (int i = 1; i < ArgumentCount; ++i) Arguments[i][-1] = ' ';
  return Arguments[0];
}

}  // namespace

// A line built from arguments recorded before is forgotten (the command-line
// fuzzer records many in one process; a copy is the caller's to free).
void PosixRecordArguments(int argc, char** argv) {
  ArgumentCount = argc;
  Arguments = argv;
  CommandLine = nullptr;
}

// Built on the first call and kept: argv joined in place where it can be,
// else a copy; an empty line when memory for the copy is short.
LPSTR WINAPI GetCommandLineA(void) {
  static char empty[1] = {0};
  if (CommandLine == nullptr && ArgumentCount > 0) CommandLine = JoinInPlace();
  if (CommandLine == nullptr) CommandLine = JoinArguments();
  return CommandLine != nullptr ? CommandLine : empty;
}
