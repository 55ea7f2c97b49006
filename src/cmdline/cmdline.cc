// The command tail and its arguments, by the tool's own rules.
//
// The separator is the space alone: a tab or any other control byte belongs to
// an argument. A double quote groups bytes only where an argument begins, up to
// the next double quote; backslashes mean nothing; a pair of quotes with nothing
// between them is no argument at all.
#include "cmdline/cmdline.h"

#include "platform/win32.h"

namespace {

// Taken once at start-up, never changed; read only through CommandArgument.
Text CommandTail = {nullptr, 0};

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
  const uint32_t end = tail.length;
  for (;;) {
    while (*at < end && tail.bytes[*at] == Space) ++*at;
    if (*at >= end) return false;
    uint32_t start;
    uint32_t stop;
    if (tail.bytes[*at] == Quote) {
      start = *at + 1;
      stop = start;
      while (stop < end && tail.bytes[stop] != Quote) ++stop;
      bool closed = stop < end;
      *at = closed ? stop + 1 : end;
      if (closed && stop == start) continue;  // "" is dropped, not counted
    } else {
      start = *at;
      stop = *at;
      while (stop < end && tail.bytes[stop] != Space) ++stop;
      *at = stop;
    }
    *argument = TextView{tail.bytes + start, stop - start};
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
  const char* line = GetCommandLineA();
  uint32_t length = 0;
  if (line != nullptr)
    while (line[length] != '\0' && length < UINT32_MAX - 1) ++length;
  CommandTail = TextFrom(FindCommandTail(TextView{line, length}));
  // A new tail: nothing of it has been scanned yet.
  ResumeCount = 0;
  ResumeAt = 0;
}

Text CommandArgument(uint32_t n) {
  if (n == 0) return TextFrom(View(CommandTail));
  if (n <= ResumeCount) {
    // An argument before the last one asked for: from the first byte again.
    ResumeCount = 0;
    ResumeAt = 0;
  }
  return TextFrom(ArgumentFrom(View(CommandTail), n, &ResumeCount, &ResumeAt));
}

void ReleaseCommandTail() { TextFree(&CommandTail); }
