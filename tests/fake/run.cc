// Whole runs of the tool on the fake console.
#include "fake/run.h"

namespace fake {

// Holds the expected banner, summary and usage lines, and runs the tool once in a fresh fake
// world. What the run left on the screen, in the redirected stream and in the input queue is
// copied into an Outcome, which therefore outlives the next Reset.
const char BannerLine[] = "Copyright (c) 2026 Dotfold developers - www.dotfold-net.example";
const char VersionLine[] = "Dotfold.exe converter version 1.0.1.2";
const char HelpHint[] = "Run Dotfold /? for help";

std::vector<std::string> SummaryLines() { return {BannerLine, VersionLine, HelpHint}; }

std::vector<std::string> UsageLines() {
  return {BannerLine,
          "USAGE:",
          "  Dotfold.exe int32 [/b] [/p] [/? | /h]",
          "WHERE:",
          "  int32     Is an integer that rappresent the IP address (i.e. 3232235521).",
          "  /b        Suppress the banner (copyright info).",
          "  /p        Execute the ping on the IP address.",
          "  /? | /h   Display this help."};
}

Outcome RunWithStdOutRedirected(const std::string& tail) {
  Reset();
  // Must follow Reset, which makes a new world with the screen as standard output.
  HANDLE out = AddStream();
  W().stdOut = out;
  Outcome outcome;
  outcome.exitCode = Run("Dotfold.exe " + tail);
  outcome.screen = ScreenText();
  outcome.stdOut = StreamOf(out).bytes;
  outcome.writes = StreamOf(out).writes;
  outcome.typed = TypedText();
  return outcome;
}

}  // namespace fake
