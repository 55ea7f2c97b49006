// Whole runs of the tool on the fake console, and what they left behind.
#ifndef DOTFOLD_TESTS_DRIVER_RUN_H
#define DOTFOLD_TESTS_DRIVER_RUN_H

#include <string>
#include <vector>

#include "driver/cases.h"
#include "fake/fake_console.h"

namespace driver {

// The shared screen texts (tests/cases/screen_texts.txt), read once.
const ScreenTexts& Texts();
std::vector<std::string> SummaryLines();  // banner, version, hint
std::vector<std::string> UsageLines();    // banner and the seven usage lines

// A fresh fake console (fake::Reset) whose standard output is a new stream,
// standard error staying the console; the stream's handle.
HANDLE ResetWithStdOutStream();

// The console channels set up on the current world as at start-up
// (ResetChannelState, then SetUpConsole), then the journal emptied.
void SetUpChannels();

// Runs the whole process (DotfoldProcess) on the fake console's world with this
// command line; returns the exit code. The journal is cleared first.
int Run(const std::string& commandLine);

struct Outcome {
  int exitCode = -1;
  std::vector<std::string> screen;  // fake::ScreenText()
  std::string stdOut;               // what the standard output stream received
  std::vector<std::string> writes;  // its writes, one by one
  std::string typed;                // key presses in the console input
};

// A fresh 80 x 25 console with standard output redirected to a stream (standard
// error stays the console), then the run of "Dotfold.exe " + tail.
Outcome RunWithStdOutRedirected(const std::string& tail);

}  // namespace driver

#endif  // DOTFOLD_TESTS_DRIVER_RUN_H
