// Fuzzing the native command line: argv joined into GetCommandLineA's line by
// the POSIX layer. The input is the arguments, each ended by a NUL (the last
// one may lack it); the program name is the first.
//
// Each argv is given twice over: as separate strings, and laid out as the
// kernel lays out a new program's argv (one string after the other, each
// after the NUL of the one before), with its last NUL at each of the sixteen
// places before a page that cannot be read, so that a read past the end of
// the arguments faults.
// Invariants: the line is the plain join of tests/cmdline_rule.h; it is argv's
// own bytes exactly when argv lies as the kernel lays it and no argument
// needs quotes, else a copy; and the tool's own reader finds in it the program
// name's tail and, by the one-pass splitter, every argument after the name
// that is not empty, its double quotes made single.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "cmdline_rule.h"
#include "platform/posix/services.h"
#include "platform/win32.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const size_t kMostBytes = 64 * 1024;  // beyond the fuzzer's -max_len, with the NULs

// Readable and writable pages followed by one that is not.
struct Guarded {
  char* start = nullptr;
  char* guard = nullptr;  // the first byte that cannot be read
  Guarded() {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t usable = (kMostBytes + page - 1) / page * page;
    void* mapped = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Check(mapped != MAP_FAILED);
    start = static_cast<char*>(mapped);
    guard = start + usable;
    Check(mprotect(guard, page, PROT_NONE) == 0);
  }
};

// The arguments the tool reads back from the tail, as the plain splitter
// finds them.
std::vector<std::string> ReadBack(const std::string& line) {
  TextView tail = FindCommandTail(TextView{line.data(), static_cast<uint32_t>(line.size())});
  std::string tailText(tail.bytes, tail.length);
  std::vector<std::string> pieces;
  for (const std::pair<size_t, size_t>& piece : SplitOnce(tailText)) {
    pieces.push_back(tailText.substr(piece.first, piece.second));
  }
  return pieces;
}

// GetCommandLineA for argv against the plain join; inPlace: whether the
// line must be argv's own bytes.
void CheckJoin(const std::vector<std::string>& words, char** argv, bool inPlace) {
  PosixRecordArguments(static_cast<int>(words.size()), argv);
  const char* first = argv[0];
  LPSTR line = GetCommandLineA();
  Check(line == first ? inPlace : !inPlace);
  Check(std::string(line) == JoinedPlainly(words));
  Check(GetCommandLineA() == line);
  if (line != first) HeapFree(GetProcessHeap(), 0, line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMostBytes - 16) return 0;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  if (size > 0 && data[size - 1] == 0) words.pop_back();
  if (words.empty()) words.emplace_back();
  bool clean = true;
  for (const std::string& word : words) clean = clean && !QuotedPlainly(word);

  std::vector<std::string> expected;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    std::string piece = words[i];
    for (char& c : piece) c = c == '"' ? '\'' : c;
    expected.push_back(piece);
  }
  Check(ReadBack(JoinedPlainly(words)) == expected);

  // Separate strings: a copy, unless there is only the one (which lies as
  // the kernel lays it out).
  std::vector<std::string> separate = words;
  std::vector<char*> argv;
  for (std::string& word : separate) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  CheckJoin(words, argv.data(), clean && words.size() == 1);

  // As the kernel lays it out, its end at each place before the guard page.
  static Guarded memory;
  size_t bytes = 0;
  for (const std::string& word : words) bytes += word.size() + 1;
  for (size_t short_of = 0; short_of < 16; ++short_of) {
    char* at = memory.guard - short_of - bytes;
    argv.clear();
    for (const std::string& word : words) {
      argv.push_back(at);
      memcpy(at, word.data(), word.size());
      at[word.size()] = 0;
      at += word.size() + 1;
    }
    argv.push_back(nullptr);
    CheckJoin(words, argv.data(), clean);
  }
  return 0;
}
