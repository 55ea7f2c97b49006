// The shared tables in tests/cases/, which every runner reads: command lines
// with what standard output receives, and the lines drawn on the screen.
#ifndef DOTFOLD_TESTS_DRIVER_CASES_H
#define DOTFOLD_TESTS_DRIVER_CASES_H

#include <string>
#include <vector>

namespace driver {

struct StdOutCase {
  std::vector<std::string> arguments;
  std::string stdOut;  // the exact bytes, CR LF included; empty for nothing
  int line = 0;        // in the table file
  // A row marked native: stdOut is what the native dotfold alone writes (its
  // LF line ends included, nothing added); Dotfold.exe and the fake console
  // write nothing to standard output for the same command line.
  bool nativeOnly = false;
};

// Reads tests/cases/stdout_cases.txt, with the build's version (DOTFOLD_VERSION)
// for {version}.
std::vector<StdOutCase> StdOutCases(const std::string& path);

// The arguments joined into a command tail: one space between them, an argument
// holding a space, or an empty one, enclosed in double quotes.
std::string JoinArguments(const std::vector<std::string>& arguments);

struct ScreenTexts {
  std::string banner, version, hint, invalid;
  std::vector<std::string> usage;  // the seven lines after the banner
};

// Reads tests/cases/screen_texts.txt, with the build's version (DOTFOLD_VERSION)
// for {version}; aborts when a line is missing or unknown,
// so that a broken table cannot pass as empty texts.
ScreenTexts ReadScreenTexts(const std::string& path);

}  // namespace driver

#endif  // DOTFOLD_TESTS_DRIVER_CASES_H
