// Fuzzing the command-line reader: any bytes as a process command line.
//
// Invariants: the tail is a suffix of the line that never starts with a space;
// every argument is a piece of the tail, later arguments stand after earlier
// ones, and they are the pieces a one-pass splitter finds; the scan ends;
// CommandArgument gives the same bytes as the view.
#include <stdint.h>
#include <string.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "fake/fake_console.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The arguments in one pass over the tail, as offsets and lengths.
std::vector<std::pair<size_t, size_t>> SplitOnce(const std::string& tail) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t i = 0;
  while (i < tail.size()) {
    if (tail[i] == ' ') {
      ++i;
    } else if (tail[i] == '"') {
      size_t close = tail.find('"', i + 1);
      size_t stop = close == std::string::npos ? tail.size() : close;
      if (close == std::string::npos || close > i + 1) pieces.emplace_back(i + 1, stop - i - 1);
      i = close == std::string::npos ? tail.size() : close + 1;
    } else {
      size_t stop = tail.find(' ', i);
      if (stop == std::string::npos) stop = tail.size();
      pieces.emplace_back(i, stop - i);
      i = stop;
    }
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  TextView whole{line.data(), static_cast<uint32_t>(line.size())};

  TextView tail = FindCommandTail(whole);
  Check(tail.bytes + tail.length == whole.bytes + whole.length);
  Check(tail.length == 0 || tail.bytes[0] != ' ');

  fake::Reset();
  fake::SetCommandLine(line);
  TakeCommandTail();

  const std::vector<std::pair<size_t, size_t>> expected = SplitOnce(std::string(tail.bytes, tail.length));
  const char* previousEnd = tail.bytes;
  for (uint32_t n = 1;; ++n) {
    TextView argument = FindArgument(tail, n);
    Text copy = CommandArgument(n);
    Check(copy.length == argument.length &&
          (argument.length == 0 || memcmp(copy.bytes, argument.bytes, argument.length) == 0));
    TextFree(&copy);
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
  Check(all.length == tail.length && (tail.length == 0 || memcmp(all.bytes, tail.bytes, tail.length) == 0));
  TextFree(&all);
  ReleaseCommandTail();
  Check(fake::W().heapBlocks.empty());
  return 0;
}
