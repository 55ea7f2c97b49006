// The process: start-up in its fixed order, the console control handler, and
// RunProgram, which reads the command line and routes the converted address to
// standard output, the console screen or the console input.
#include "app/app.h"

#include "cmdline/cmdline.h"
#include "console/console.h"
#include "convert/address.h"
#include "handoff/handoff.h"
#include "info/info.h"
#include "text/search.h"
#include "text/text.h"

namespace {

// Options and help markers match with a-z read as A-Z, whatever the locale.
char FoldCase(char byte) { return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte; }

// The option an argument stands for by its first two bytes, folded: 'P', 'B' or 0.
char OptionLetter(Text argument) {
  if (argument.length < 2) return 0;
  if (argument.bytes[0] != '/' && argument.bytes[0] != '-') return 0;
  char letter = FoldCase(argument.bytes[1]);
  return (letter == 'P' || letter == 'B') ? letter : 0;
}

// A "/" or "-" directly followed by "?" or "h" in either case, anywhere: one
// pass over the tail, however many "/" and "-" it holds.
bool HoldsHelpMarker(Text tail) {
  const char* end = tail.bytes + tail.length;
  return FindEitherBeforeAny(tail.bytes, end, '/', '-', {'?', 'h', 'H'}) != end;
}

void ShowResult(Text address, bool pingRequested) {
  Text result = ToDottedAddress(View(address));
  if (IsEmpty(result)) {
    ConsoleWrite(View("Invalid IP address!"));
    ConsoleNewLine();
  } else if (pingRequested) {
    Text command = TextJoin({View("ping "), View(result), TextView{"\r\n", 2}});
    TypeIntoConsole(View(command));
    TextFree(&command);
  } else {
    StdOutWriteLine(View(result));
  }
  TextFree(&result);
}

}  // namespace

BOOL WINAPI ConsoleControlHandler(DWORD eventType) {
  return eventType == CTRL_C_EVENT || eventType == CTRL_BREAK_EVENT || eventType == CTRL_CLOSE_EVENT;
}

uint32_t RunProgram() {
  Text addressArgument = EmptyText();
  bool pingRequested = false;
  bool bannerSuppressed = false;

  Text tail = CommandArgument(0);
  if (IsEmpty(tail)) {
    ShowInfo(Summary);
  } else if (HoldsHelpMarker(tail)) {
    ShowInfo(Usage);
  } else {
    for (uint32_t n = 1;; ++n) {
      Text argument = CommandArgument(n);
      if (IsEmpty(argument)) break;
      char option = OptionLetter(argument);
      if (option == 'P') {
        pingRequested = true;
      } else if (option == 'B') {
        bannerSuppressed = true;
      } else if (IsEmpty(addressArgument)) {
        addressArgument = argument;
        continue;  // kept: owned by addressArgument now
      }
      TextFree(&argument);
    }
    if (!bannerSuppressed) ShowInfo(Summary);
  }
  TextFree(&tail);

  if (!IsEmpty(addressArgument)) ShowResult(addressArgument, pingRequested);
  TextFree(&addressArgument);
  return 0;
}

uint32_t RunProcess() {
  SetUpConsole();
  SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
  AdoptStartupHandles();
  TakeCommandTail();
  uint32_t exitCode = RunProgram();
  ReleaseCommandTail();
  return exitCode;
}

void DotfoldProcess() { ExitProcess(RunProcess()); }
