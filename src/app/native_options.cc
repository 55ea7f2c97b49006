// The native executable's process: `--help` and `--version` answered on
// standard output as Linux programs answer them, every other command line run
// by DotfoldProcess.
#include <string.h>

#include "app/app.h"
#include "console/console.h"
#include "info/info.h"
#include "info/version.h"
#include "text/text.h"

namespace {

// `dotfold --version` and `dotfold --help`, each alone, answer as Linux users
// and help2man expect: the version and the banner line, or the banner and the
// usage lines as /? draws them. Nothing is drawn on the terminal. Any other
// command line, these words in it included, is the tool's. Given the one
// argument of a command line that has one. Out of line, as the steps that a
// function which never returns calls (app.h, RunProcess).
__attribute__((noinline)) bool AnswersLinuxOption(const char* argument) {
  if (strcmp(argument, "--help") == 0) {
    InfoLines(Usage, StdOutWriteLinuxLine);
    return true;
  }
  if (strcmp(argument, "--version") != 0) return false;
  Text version = FileVersionText(TextView{"", 0});
  Text line = TextJoin({View("dotfold"), View(IsEmpty(version) ? "" : " "), View(version)});
  StdOutWriteLinuxLine(View(line));
  TextFree(&line);
  TextFree(&version);
  InfoLines(BannerAlone, StdOutWriteLinuxLine);
  return true;
}

}  // namespace

void DotfoldNativeProcess(int argc, const char* const* argv) {
  if (argc == 2 && AnswersLinuxOption(argv[1])) ExitProcess(0);
  DotfoldProcess();
}
