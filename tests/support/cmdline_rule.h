// The argument rule of the command tail written as plainly as it reads, one
// byte at a time in one pass: what the reader of src/cmdline, which searches
// blocks of bytes and resumes where it left off, is held against.
#ifndef DOTFOLD_TESTS_CMDLINE_RULE_H
#define DOTFOLD_TESTS_CMDLINE_RULE_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

// The arguments of the tail, as offsets and lengths.
inline std::vector<std::pair<size_t, size_t>> SplitOnce(const std::string& tail) {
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

#endif  // DOTFOLD_TESTS_CMDLINE_RULE_H
