// Whole runs of the tool, from a command line to the screen, standard output,
// the console input and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "driver/run.h"
#include "test_values.h"

namespace {

using fake::W;

enum Screen { Nothing, SummaryShown, UsageShown, SummaryThenInvalid, InvalidAlone };

std::vector<std::string> Lines(Screen screen) {
  std::vector<std::string> lines;
  if (screen == SummaryShown || screen == SummaryThenInvalid) lines = driver::SummaryLines();
  if (screen == UsageShown) lines = driver::UsageLines();
  if (screen == SummaryThenInvalid || screen == InvalidAlone) lines.push_back(driver::Texts().invalid);
  return lines;
}

struct RunCase {
  std::string tail;
  Screen screen;
  std::string stdOut;  // without its CR LF; empty: nothing written at all
  std::string typed;   // without "ping " and CR LF; empty: nothing typed
};

TEST(RunProgram, OutcomesByCommandTail) {
  const RunCase cases[] = {
      {"", SummaryShown, "", ""},
      {"   ", SummaryShown, "", ""},
      {"\"\"", SummaryShown, "", ""},  // not an empty tail, but no argument in it
      {"/b", Nothing, "", ""},
      {"/p", SummaryShown, "", ""},
      {"3232235521", SummaryShown, "192.168.0.1", ""},
      {"3232235521 /b", Nothing, "192.168.0.1", ""},
      {"/B 3232235521", Nothing, "192.168.0.1", ""},
      {"-B 3232235521", Nothing, "192.168.0.1", ""},
      {"-b123 3232235521", Nothing, "192.168.0.1", ""},  // only the first two bytes count
      {"3232235521 /p", SummaryShown, "", "192.168.0.1"},
      {"/PING 3232235521", SummaryShown, "", "192.168.0.1"},
      {"-p 3232235521", SummaryShown, "", "192.168.0.1"},
      {"3232235521 /p /b", Nothing, "", "192.168.0.1"},
      {"/p /p /b /b 1", Nothing, "", "0.0.0.1"},  // options repeat freely
      {"3232235521 /h", UsageShown, "", ""},
      {"/b /?", UsageShown, "", ""},
      {"/b 3232235521 x-Hy", UsageShown, "", ""},  // a help marker anywhere wins
      {"1-h", UsageShown, "", ""},
      {"\"a /? b\"", UsageShown, "", ""},
      {"3232235521 -?", UsageShown, "", ""},
      {"abc", SummaryThenInvalid, "", ""},
      {"abc /b", InvalidAlone, "", ""},
      {"abc /p", SummaryThenInvalid, "", ""},  // nothing typed for an invalid address
      {"0", SummaryThenInvalid, "", ""},
      {"1 2", SummaryShown, "0.0.0.1", ""},    // later arguments are ignored
      {"/x 3232235521", SummaryThenInvalid, "", ""},  // /x is the address argument
      {"\"3232235521\"", SummaryShown, "192.168.0.1", ""},
      {"\"3232 235521\"", SummaryShown, "0.0.12.160", ""},  // one text, spaces and all
      {"32\"32 /b", Nothing, "0.0.0.32", ""},
      {"\"\" 16777216 /b", Nothing, "1.0.0.0", ""},
      {"&HC0A80001 /b", Nothing, "192.168.0.1", ""},
      {"/ 5 /b", InvalidAlone, "", ""},  // "/" alone is no option: it is the address, and invalid
      {"p 5 /b", InvalidAlone, "", ""},
  };
  for (const RunCase& c : cases) {
    driver::Outcome o = driver::RunWithStdOutRedirected(c.tail);
    EXPECT_EQ(o.exitCode, 0) << Escaped(c.tail);
    EXPECT_EQ(o.screen, Lines(c.screen)) << Escaped(c.tail);
    if (c.stdOut.empty()) {
      EXPECT_EQ(o.stdOut, "") << Escaped(c.tail);
    } else {
      EXPECT_EQ(o.writes, (std::vector<std::string>{c.stdOut, "\r\n"})) << Escaped(c.tail);
    }
    EXPECT_EQ(o.typed, c.typed.empty() ? "" : "ping " + c.typed + "\r\n") << Escaped(c.tail);
    EXPECT_TRUE(W().heapBlocks.empty()) << Escaped(c.tail) << ": every text is released";
  }
}

TEST(RunProgram, HelpMarkerIsFoundAtEveryPositionOfALongTail) {
  // The help test searches the tail in blocks of bytes: a marker at every
  // position of a 150-byte tail, inside a block or across the end of one, is
  // found; a "/" or "-" followed by anything else, or by nothing, is not.
  const char* markers[] = {"/?", "-h", "/H", "-?"};
  const char* nearMisses[] = {"/x", "-/", "h/", "?-", "/\xe8", "-\xbf"};  // (0xE8, 0xBF: 'h' and '?' with the top bit)
  for (size_t at = 0; at + 2 <= 150; ++at) {
    std::string tail(150, 'a');
    tail.replace(at, 2, markers[at % 4]);
    driver::Outcome o = driver::RunWithStdOutRedirected(tail);
    EXPECT_EQ(o.screen, Lines(UsageShown)) << "marker at " << at;

    tail.assign(150, 'a');
    tail.replace(at, 2, nearMisses[at % 6]);
    if (at + 2 == 150 && at % 2 == 0) tail.erase(at + 1);  // the "/" or "-" as the last byte
    o = driver::RunWithStdOutRedirected(tail);
    EXPECT_EQ(o.screen, Lines(SummaryThenInvalid)) << "near miss at " << at << ": " << Escaped(tail);
  }
}

TEST(RunProgram, CommandLineStartingWithOneSpaceHasNoProgramName) {
  // The whole command line, not a tail behind "Dotfold.exe ": the first word
  // after the space is an argument, not the program name.
  const struct {
    std::string line;
    Screen screen;
    std::string stdOut;  // without its CR LF
  } cases[] = {
      {" 5", SummaryShown, "0.0.0.5"},
      {" /b 5", Nothing, "0.0.0.5"},
      {" /?", UsageShown, ""},
      {" ", SummaryShown, ""},
  };
  for (const auto& c : cases) {
    HANDLE out = driver::ResetWithStdOutStream();
    EXPECT_EQ(driver::Run(c.line), 0) << Escaped(c.line);
    EXPECT_EQ(fake::ScreenText(), Lines(c.screen)) << Escaped(c.line);
    EXPECT_EQ(fake::StreamOf(out).bytes, c.stdOut.empty() ? "" : c.stdOut + "\r\n") << Escaped(c.line);
  }
}

TEST(Process, StartUpRunsInItsOrderAndEndsWithExitProcess) {
  HANDLE out = driver::ResetWithStdOutStream();
  EXPECT_EQ(driver::Run("Dotfold.exe /b 1"), 0);
  std::vector<std::string> names;
  for (const fake::Call& call : W().journal) names.push_back(call.name);
  std::vector<std::string> start(names.begin(), names.begin() + 10);
  EXPECT_EQ(start, (std::vector<std::string>{"GetStdHandle", "GetStdHandle", "GetStdHandle", "GetConsoleMode",
                                             "SetConsoleMode", "SetConsoleMode", "GetConsoleCursorInfo",
                                             "SetConsoleCtrlHandler", "GetStartupInfoA", "GetCommandLineA"}));
  EXPECT_EQ(names.back(), "ExitProcess");
  EXPECT_EQ(fake::Count("WriteFile"), 2);
  EXPECT_EQ(fake::StreamOf(out).bytes, "0.0.0.1\r\n");
}

TEST(Process, BothChannelsOnOneConsoleShareTheCursor) {
  fake::Reset();
  EXPECT_EQ(driver::Run("Dotfold.exe 3232235521"), 0);
  std::vector<std::string> screen = driver::SummaryLines();
  screen.push_back("192.168.0.1");
  EXPECT_EQ(fake::ScreenText(), screen) << "the address starts below the last console line";
}

TEST(Process, BothStandardHandlesRedirectedShowsNothingAnywhereButTheAddress) {
  HANDLE out = driver::ResetWithStdOutStream();
  HANDLE err = fake::AddStream();
  W().stdErr = err;
  for (const char* tail : {"3232235521", "abc", "/?", ""}) {
    EXPECT_EQ(driver::Run(std::string("Dotfold.exe ") + tail), 0);
    EXPECT_EQ(fake::StreamOf(err).bytes, "") << tail;
    EXPECT_TRUE(fake::ScreenText().empty()) << tail;
  }
  EXPECT_EQ(fake::StreamOf(out).bytes, "192.168.0.1\r\n");
}

TEST(Process, ConsoleModesAreLeftAsSet) {
  fake::Reset();
  driver::Run("Dotfold.exe /b 1");
  EXPECT_EQ(W().screen.mode, 3u);
  EXPECT_EQ(W().input.mode, 0u);
}

TEST(Process, FatalWriteErrorEndsAt255) {
  HANDLE out = driver::ResetWithStdOutStream();
  fake::FailCall("WriteFile", 2, fake::Times::Once, ERROR_BAD_ENVIRONMENT);
  EXPECT_EQ(driver::Run("Dotfold.exe 3232235521 /b"), 255);
  EXPECT_EQ(fake::StreamOf(out).bytes, "192.168.0.1");
}

TEST(Process, MemoryRunningOutIsNeverReported) {
  // Fail every allocation from the n-th on, for n = 0, 1, 2, ... until a run
  // makes fewer than n allocations: that run had no failure and is the full
  // one. Each run must end normally with exit code 0, showing only lines of the
  // full run. A conversion result that cannot be stored reads as empty, which
  // is the invalid address.
  const long kRunaway = 10000;  // allocations no run of one address could need
  for (long failFrom = 0;; ++failFrom) {
    ASSERT_LT(failFrom, kRunaway) << "the run never stops allocating";
    HANDLE out = driver::ResetWithStdOutStream();
    fake::FailCall("HeapAlloc", static_cast<int>(failFrom) + 1, fake::Times::On, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(driver::Run("Dotfold.exe 3232235521"), 0) << failFrom;
    const std::string& bytes = fake::StreamOf(out).bytes;
    EXPECT_EQ(W().heapBlocks.size(), 0u) << failFrom << ": every text is released";
    if (W().calls["HeapAlloc"] <= failFrom) {
      EXPECT_EQ(bytes, "192.168.0.1\r\n") << "the full run";
      EXPECT_EQ(fake::ScreenText(), driver::SummaryLines()) << "the full run";
      break;
    }
    EXPECT_TRUE(bytes == "192.168.0.1\r\n" || bytes.empty()) << failFrom << ": " << bytes;
    for (const std::string& row : fake::ScreenText()) {
      bool known = row.empty() || row == driver::Texts().invalid;
      for (const std::string& line : driver::SummaryLines()) known = known || row == line;
      EXPECT_TRUE(known) << failFrom << ": " << row;
    }
  }
}

TEST(RunProgram, LongestCommandLinesOfAnyBytesEndNormally) {
  // 32 767 bytes is the longest command line Windows passes.
  std::string random;
  unsigned seed = 12345;
  for (int i = 0; i < 32767 - 12; ++i) {
    seed = seed * 1103515245 + 12345;
    random += static_cast<char>((seed >> 16) % 255 + 1);  // no NUL: it would end the line
  }
  const struct {
    const char* what;
    std::string tail;
    std::string stdOut;  // empty: not checked
  } cases[] = {
      {"random bytes", random, ""},
      {"one long number", std::string(32755, '9'), ""},  // far beyond the 64-bit range
      {"a long run of zeros before the number", std::string(32740, '0') + "3232235521 /b", "192.168.0.1\r\n"},
      {"spaces", std::string(32755, ' '), ""},
      {"quotes", std::string(32755, '"'), ""},
      {"options", [] {
         std::string t;
         while (t.size() < 32740) t += "/b ";
         return t + "1";
       }(), "0.0.0.1\r\n"},
      // Linux passes command lines of up to about 2 MB: some 650 000 options.
      {"options, a Linux-sized line", [] {
         std::string t;
         while (t.size() < 1990000) t += "/b ";
         return t + "1";
       }(), "0.0.0.1\r\n"},
  };
  for (const auto& c : cases) {
    driver::Outcome o = driver::RunWithStdOutRedirected(c.tail);
    EXPECT_EQ(o.exitCode, 0) << c.what;
    if (!c.stdOut.empty()) {
      EXPECT_EQ(o.stdOut, c.stdOut) << c.what;
    }
    EXPECT_TRUE(o.typed.empty()) << c.what;
    EXPECT_TRUE(W().heapBlocks.empty()) << c.what;
  }
}

TEST(ConsoleControlHandler, HandlesCtrlCBreakAndCloseOnly) {
  const struct {
    DWORD event;
    BOOL handled;
  } cases[] = {{CTRL_C_EVENT, TRUE},       {CTRL_BREAK_EVENT, TRUE},     {CTRL_CLOSE_EVENT, TRUE},
               {3, FALSE},                 {4, FALSE},                   {CTRL_LOGOFF_EVENT, FALSE},
               {CTRL_SHUTDOWN_EVENT, FALSE}, {0xFFFFFFFF, FALSE}};
  for (const auto& c : cases) EXPECT_EQ(ConsoleControlHandler(c.event), c.handled) << c.event;
}

TEST(ConsoleControlHandler, IsTheOneRegisteredAtStartUp) {
  fake::Reset();
  driver::Run("Dotfold.exe /b");
  ASSERT_NE(W().ctrlHandler, nullptr);
  EXPECT_TRUE(W().ctrlHandler(CTRL_C_EVENT));
  EXPECT_FALSE(W().ctrlHandler(CTRL_LOGOFF_EVENT));
}

}  // namespace
