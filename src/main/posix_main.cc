// The native dotfold's entry point: the POSIX terminal layer beneath the tool.
//
// Emulates: a Windows process start, where the command line is one text the
// system keeps for the process; here it is built from argv on first request.
// Cannot: hand the tool the command line exactly as the user typed it; the
// shell has already split it, and quoting is put back only where it is needed.
#include <string.h>

#include "app/app.h"
#include "info/info.h"
#include "info/version.h"
#include "platform/posix/services.h"

namespace {

// One line on standard output, ended by a line feed as Linux programs end
// theirs. A failed write is dropped, as the tool drops one.
void StdOutLinuxLine(TextView line) {
  Text ended = TextJoin({line, View("\n")});
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), ended.bytes, ended.length, &written, nullptr);
  TextFree(&ended);
}

// `dotfold --version` and `dotfold --help`, each alone, answer on standard
// output as Linux users and help2man expect: the version and the banner line,
// or the banner and the usage lines as /? draws them. Nothing is drawn on the
// terminal. Any other command line, these words in it included, is the tool's.
bool AnswersLinuxOption(int argc, char** argv) {
  if (argc != 2) return false;
  if (strcmp(argv[1], "--help") == 0) {
    InfoLines(Usage, StdOutLinuxLine);
    return true;
  }
  if (strcmp(argv[1], "--version") != 0) return false;
  Text version = FileVersionText(TextView{"", 0});
  Text line = TextJoin({View("dotfold"), View(IsEmpty(version) ? "" : " "), View(version)});
  StdOutLinuxLine(View(line));
  TextFree(&line);
  TextFree(&version);
  InfoLines(BannerAlone, StdOutLinuxLine);
  return true;
}

}  // namespace

// Sets up the layer and runs the tool, which never returns.
int main(int argc, char** argv) {
  PosixStartLayer(argc, argv);
  if (AnswersLinuxOption(argc, argv)) ExitProcess(0);
  DotfoldProcess();
}
