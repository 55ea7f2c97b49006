// Fuzzing the command-line reader: any bytes as a process command line.
//
// Invariants: the tail is a suffix of the line that never starts with a space;
// every argument is a piece of the tail, later arguments stand after earlier
// ones, and they are the pieces a one-pass splitter finds; the scan ends;
// CommandArgument gives the same piece of the process command line as the
// view, with no memory taken. The byte searches that the readers of long texts
// use stop where the plain byte loops stop, from every start alignment.
#include <stdint.h>
#include <string.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "cmdline_rule.h"
#include "fake/fake_console.h"
#include "search_loops.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The searches from each of the first 64 bytes (every alignment of their
// blocks) to the end, and to a few ends short of it.
void CheckSearches(const std::string& bytes) {
  const char* end = bytes.data() + bytes.size();
  for (size_t start = 0; start < bytes.size() && start < 64; ++start) {
    for (size_t cut = 0; cut < 3 && start + cut <= bytes.size(); ++cut) {
      const char* at = bytes.data() + start;
      Check(Searched(at, end - cut) == Looped(at, end - cut));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSearches(std::string(reinterpret_cast<const char*>(data), size));
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  TextView whole{line.data(), static_cast<uint32_t>(line.size())};

  TextView tail = FindCommandTail(whole);
  Check(tail.bytes + tail.length == whole.bytes + whole.length);
  Check(tail.length == 0 || tail.bytes[0] != ' ');

  fake::Reset();
  fake::SetCommandLine(line);
  TakeCommandTail();

  // Where a piece of `line` stands in the process command line.
  const char* processLine = fake::W().commandLine.data();
  auto InProcessLine = [&](TextView piece) { return processLine + (piece.bytes - line.data()); };

  const std::vector<std::pair<size_t, size_t>> expected = SplitOnce(std::string(tail.bytes, tail.length));
  const char* previousEnd = tail.bytes;
  for (uint32_t n = 1;; ++n) {
    TextView argument = FindArgument(tail, n);
    Text piece = CommandArgument(n);
    Check(piece.length == argument.length && (argument.length == 0 || piece.bytes == InProcessLine(argument)));
    TextFree(&piece);
    // A quote as the last byte is a counted but empty argument: the scan
    // ends there, and so must the expected pieces.
    if (argument.length == 0) {
      Check(n > expected.size() || (expected[n - 1].second == 0 && n == expected.size()));
      break;
    }
    Check(n <= expected.size());
    Check(argument.bytes >= previousEnd && argument.bytes + argument.length <= tail.bytes + tail.length);
    Check(static_cast<size_t>(argument.bytes - tail.bytes) == expected[n - 1].first &&
          argument.length == expected[n - 1].second);
    previousEnd = argument.bytes + argument.length;
  }
  Text all = CommandArgument(0);
  Check(all.length == tail.length && (tail.length == 0 || all.bytes == InProcessLine(tail)));
  TextFree(&all);
  ReleaseCommandTail();
  Check(fake::W().calls["HeapAlloc"] == 0);
  Check(memcmp(processLine, line.c_str(), line.size() + 1) == 0);  // the line as it was
  return 0;
}
