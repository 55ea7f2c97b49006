// The command tail and its arguments, by the tool's own rules.
//
// The separator is the space alone: a tab or any other control byte belongs to
// an argument. A double quote groups bytes only where an argument begins, up to
// the next double quote; backslashes mean nothing; a pair of quotes with nothing
// between them is no argument at all.
#include "cmdline/cmdline.h"

#include <string.h>

#include "platform/win32.h"
#include "text/search.h"

namespace {

// Taken once at start-up, never changed; read only through CommandArgument. A
// piece of the process command line, which stays in place for the whole run,
// so it and every argument are borrowed from it: reading the command line
// copies nothing and needs no memory, however long the line.
Text CommandTail = {nullptr, 0, false};

const char Space = ' ';
const char Quote = '"';

// Where the last CommandArgument call left the scan: after argument
// ResumeCount, at byte ResumeAt of CommandTail. RunProgram asks for 1, 2, 3...
// in turn, and resuming here keeps that walk linear in the tail's length.
uint32_t ResumeCount = 0;
uint32_t ResumeAt = 0;

}  // namespace

TextView FindCommandTail(TextView line) {
  uint32_t at = 0;
  const uint32_t end = line.length;
  if (end == 0) return TextView{line.bytes, 0};
  if (line.bytes[0] == Quote) {
    // A quoted program name may hold spaces; the tail starts right after its
    // closing quote, even when no space follows.
    at = 1;
    while (at < end && line.bytes[at] != Quote) ++at;
    if (at == end) return TextView{line.bytes + end, 0};
    ++at;
    while (at < end && line.bytes[at] == Space) ++at;
  } else if (line.bytes[0] == Space) {
    // Leading spaces: the program name is empty and the tail starts at the
    // first byte that is not a space, however many spaces there are.
    while (at < end && line.bytes[at] == Space) ++at;
  } else {
    // The name is the first byte and those after it up to the first byte of
    // 0x20 or below (the first byte belongs to it even when it is a tab); only
    // spaces are skipped, so a tab or another control byte there begins the tail.
    at = 1;
    while (at < end && static_cast<unsigned char>(line.bytes[at]) > 0x20) ++at;
    while (at < end && line.bytes[at] == Space) ++at;
  }
  return TextView{line.bytes + at, end - at};
}

namespace {

// Scans from `at` for the next argument that counts, and leaves `at` right
// after it (or at the end of the tail). False when the tail holds no more.
bool NextArgument(TextView tail, uint32_t* at, TextView* argument) {
  const char* const end = tail.bytes + tail.length;
  const char* scan = tail.bytes + *at;
  for (;;) {
    scan = SkipByte(scan, end, Space);
    if (scan == end) {
      *at = tail.length;
      return false;
    }
    const char* start;
    const char* stop;
    if (*scan == Quote) {
      start = scan + 1;
      stop = FindByte(start, end, Quote);
      bool closed = stop != end;
      scan = closed ? stop + 1 : end;
      if (closed && stop == start) continue;  // "" is dropped, not counted
    } else {
      start = scan;
      stop = FindByte(start, end, Space);
      scan = stop;
    }
    *at = static_cast<uint32_t>(scan - tail.bytes);
    *argument = TextView{start, static_cast<uint32_t>(stop - start)};
    return true;
  }
}

// Arguments 1 .. n of the tail, resuming after argument `count`, which ended at
// `at`; leaves both after the last argument read.
TextView ArgumentFrom(TextView tail, uint32_t n, uint32_t* count, uint32_t* at) {
  TextView argument = TextView{tail.bytes + tail.length, 0};
  while (*count < n) {
    if (!NextArgument(tail, at, &argument)) return TextView{tail.bytes + tail.length, 0};
    ++*count;
  }
  return argument;
}

}  // namespace

TextView FindArgument(TextView tail, uint32_t n) {
  uint32_t count = 0;
  uint32_t at = 0;
  return ArgumentFrom(tail, n, &count, &at);
}

void TakeCommandTail() {
  char* line = GetCommandLineA();
  size_t length = line != nullptr ? strlen(line) : 0;
  if (length > UINT32_MAX - 1) length = UINT32_MAX - 1;
  TextView tail = FindCommandTail(TextView{line, static_cast<uint32_t>(length)});
  CommandTail = BorrowedText(line + (tail.bytes - line), tail.length);
  // A new tail: nothing of it has been scanned yet.
  ResumeCount = 0;
  ResumeAt = 0;
}

namespace {

// The piece of CommandTail that the view shows, borrowed from it.
Text PieceOfTail(TextView piece) {
  return BorrowedText(CommandTail.bytes + (piece.bytes - CommandTail.bytes), piece.length);
}

}  // namespace

Text CommandArgument(uint32_t n) {
  if (n == 0) return CommandTail;
  if (n <= ResumeCount) {
    // An argument before the last one asked for: from the first byte again.
    ResumeCount = 0;
    ResumeAt = 0;
  }
  return PieceOfTail(ArgumentFrom(View(CommandTail), n, &ResumeCount, &ResumeAt));
}

void ReleaseCommandTail() { CommandTail = EmptyText(); }
