// The banner, usage and summary lines. Each line is one ConsoleWrite of the whole
// line followed by one ConsoleNewLine; nothing here goes to standard output.
#include "info/info.h"

#include "console/console.h"
#include "info/version.h"
#include "text/text.h"

namespace {

// The tool's name without extension, joined into three of the lines.
const char ToolName[] = "Dotfold";
const char NoticeText[] = "Copyright (c) 2026 Dotfold developers - ";
const char WebAddress[] = "http://www.dotfold-net.example/";

static_assert(sizeof WebAddress - 1 == 31, "the web address is a 4-letter scheme, ://, a 23-byte host and /");

// The host name: characters 8 to 30 of the web address.
const TextView WebHost = {WebAddress + 7, 23};

void WriteLine(TextView line) {
  ConsoleWrite(line);
  ConsoleNewLine();
}

template <uint32_t Count>
void WriteJoinedLine(const TextView (&pieces)[Count]) {
  Text line = TextJoin(pieces);
  WriteLine(View(line));
  TextFree(&line);
}

}  // namespace

void ShowInfo(InfoMode mode) {
  WriteJoinedLine({View(NoticeText), WebHost});
  Text version = FileVersionText(TextView{"", 0});
  if (mode == Usage) {
    WriteLine(View("USAGE:"));
    WriteJoinedLine({View("  "), View(ToolName), View(".exe int32 [/b] [/p] [/? | /h]")});
    WriteLine(View("WHERE:"));
    WriteLine(View("  int32     Is an integer that rappresent the IP address (i.e. 3232235521)."));
    WriteLine(View("  /b        Suppress the banner (copyright info)."));
    WriteLine(View("  /p        Execute the ping on the IP address."));
    WriteLine(View("  /? | /h   Display this help."));
  } else if (mode == Summary) {
    if (!IsEmpty(version)) WriteJoinedLine({View(ToolName), View(".exe converter version "), View(version)});
    WriteJoinedLine({View("Run "), View(ToolName), View(" /? for help")});
  }
  TextFree(&version);
}
