// The shared table of command lines and what standard output receives.
#ifndef DOTFOLD_TESTS_FAKE_CASES_H
#define DOTFOLD_TESTS_FAKE_CASES_H

#include <string>
#include <vector>

namespace fake {

struct StdOutCase {
  std::vector<std::string> arguments;
  std::string stdOut;  // the exact bytes, CR LF included; empty for nothing
  int line = 0;        // in the table file
};

// Reads tests/cases/stdout_cases.txt.
std::vector<StdOutCase> StdOutCases(const std::string& path);

// The arguments joined into a command tail: one space between them, an argument
// holding a space, or an empty one, enclosed in double quotes.
std::string JoinArguments(const std::vector<std::string>& arguments);

}  // namespace fake

#endif  // DOTFOLD_TESTS_FAKE_CASES_H
