// The argument rule of the command tail written as plainly as it reads, one
// byte at a time in one pass: what the reader of src/cmdline, which searches
// blocks of bytes and resumes where it left off, is held against; and the
// rule by which the native layer joins argv into the command line.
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

// The native layer's join of argv into a command line, byte by byte: an
// argument that is empty or holds a byte of 0x20 or less or a double quote
// is enclosed in quotes, its quotes made single; one space between two.
inline bool QuotedPlainly(const std::string& argument) {
  bool quoted = argument.empty();
  for (char c : argument) quoted = quoted || static_cast<unsigned char>(c) <= 0x20 || c == '"';
  return quoted;
}

inline std::string JoinedPlainly(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    if (!QuotedPlainly(argv[i])) {
      line += argv[i];
      continue;
    }
    line += '"';
    for (char c : argv[i]) line += c == '"' ? '\'' : c;
    line += '"';
  }
  return line;
}

#endif  // DOTFOLD_TESTS_CMDLINE_RULE_H
