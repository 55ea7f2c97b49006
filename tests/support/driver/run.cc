// Whole runs of the tool on the fake console.
#include "driver/run.h"

#include "app/app.h"
#include "console/console.h"

namespace driver {

const ScreenTexts& Texts() {
  // The table is read on the first call; a broken one aborts the test program there.
  static const ScreenTexts texts = ReadScreenTexts(DOTFOLD_SCREEN_TEXTS);
  return texts;
}

std::vector<std::string> SummaryLines() { return {Texts().banner, Texts().version, Texts().hint}; }

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = {Texts().banner};
  lines.insert(lines.end(), Texts().usage.begin(), Texts().usage.end());
  return lines;
}

HANDLE ResetWithStdOutStream() {
  fake::Reset();
  HANDLE out = fake::AddStream();
  fake::W().stdOut = out;
  return out;
}

void SetUpChannels() {
  ResetChannelState();
  SetUpConsole();
  fake::W().journal.clear();
}

int Run(const std::string& commandLine) {
  fake::SetCommandLine(commandLine);
  fake::W().journal.clear();
  // The channel state lives outside the fake's world, so fake::Reset leaves it alone and it has to
  // be cleared here before the process starts.
  ResetChannelState();
  // The code passed to ExitProcess, or -1 when DotfoldProcess returns without calling it.
  return fake::Catch(DotfoldProcess);
}

Outcome RunWithStdOutRedirected(const std::string& tail) {
  HANDLE out = ResetWithStdOutStream();
  Outcome outcome;
  outcome.exitCode = Run("Dotfold.exe " + tail);
  outcome.screen = fake::ScreenText();
  // The handle still finds its stream after the run because nothing has reset the world since
  // AddStream.
  outcome.stdOut = fake::StreamOf(out).bytes;
  outcome.writes = fake::StreamOf(out).writes;
  outcome.typed = fake::TypedText();
  return outcome;
}

}  // namespace driver
