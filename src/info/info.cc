// The banner, usage and summary lines. ShowInfo draws each as one ConsoleWrite
// of the whole line followed by one ConsoleNewLine; InfoLines hands the same
// lines to its caller instead. Nothing here writes to standard output.
#include "info/info.h"

#include "console/console.h"
#include "info/homepage.h"
#include "info/version.h"
#include "text/search.h"
#include "text/text.h"

namespace {

// The tool's name without extension, joined into three of the lines.
const char ToolName[] = "Dotfold";
const char NoticeText[] = "Copyright (c) 2026 Dotfold developers - ";

// The host of a web address: what stands between "://" and the next "/".
TextView HostOf(TextView address) {
  const char* end = address.bytes + address.length;
  const char* host = address.bytes;
  for (const char* at = address.bytes; end - at >= 3; ++at) {
    if (at[0] == ':' && at[1] == '/' && at[2] == '/') {
      host = at + 3;
      break;
    }
  }
  return TextView{host, static_cast<uint32_t>(FindByte(host, end, '/') - host)};
}

void WriteLine(TextView line) {
  ConsoleWrite(line);
  ConsoleNewLine();
}

template <uint32_t Count>
void TakeJoinedLine(void (*take)(TextView line), const TextView (&pieces)[Count]) {
  Text line = TextJoin(pieces);
  take(View(line));
  TextFree(&line);
}

}  // namespace

void InfoLines(InfoMode mode, void (*take)(TextView line)) {
  TakeJoinedLine(take, {View(NoticeText), HostOf(View(DOTFOLD_HOMEPAGE_URL))});
  Text version = FileVersionText(TextView{"", 0});
  if (mode == Usage) {
    take(View("USAGE:"));
    TakeJoinedLine(take, {View("  "), View(ToolName), View(".exe int32 [/b] [/p] [/? | /h]")});
    take(View("WHERE:"));
    take(View("  int32     Is an integer that rappresent the IP address (i.e. 3232235521)."));
    take(View("  /b        Suppress the banner (copyright info)."));
    take(View("  /p        Execute the ping on the IP address."));
    take(View("  /? | /h   Display this help."));
  } else if (mode == Summary) {
    if (!IsEmpty(version)) TakeJoinedLine(take, {View(ToolName), View(".exe converter version "), View(version)});
    TakeJoinedLine(take, {View("Run "), View(ToolName), View(" /? for help")});
  }
  TextFree(&version);
}

void ShowInfo(InfoMode mode) { InfoLines(mode, WriteLine); }
