// Whole runs of the tool on the fake console, and what they left behind.
#ifndef DOTFOLD_TESTS_FAKE_RUN_H
#define DOTFOLD_TESTS_FAKE_RUN_H

#include <string>
#include <vector>

#include "fake/fake_console.h"

namespace fake {

extern const char BannerLine[];
extern const char VersionLine[];
extern const char HelpHint[];

std::vector<std::string> SummaryLines();  // banner, version, hint
std::vector<std::string> UsageLines();    // banner and the seven usage lines

struct Outcome {
  int exitCode = -1;
  std::vector<std::string> screen;  // ScreenText()
  std::string stdOut;               // what the standard output stream received
  std::vector<std::string> writes;  // its writes, one by one
  std::string typed;                // key presses in the console input
};

// A fresh 80 x 25 console with standard output redirected to a stream (standard
// error stays the console), then the run of "Dotfold.exe " + tail.
Outcome RunWithStdOutRedirected(const std::string& tail);

}  // namespace fake

#endif  // DOTFOLD_TESTS_FAKE_RUN_H
