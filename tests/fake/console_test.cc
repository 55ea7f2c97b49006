// The console text channel, the standard output channel and the console set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "driver/run.h"
#include "test_values.h"

namespace {

using fake::W;

// A console of the given size with the channel set up on it, the journal empty.
class Channel : public ::testing::Test {
 protected:
  void Open(int width, int height) {
    fake::Reset(width, height);
    driver::SetUpChannels();
  }
  void SetUp() override { Open(10, 4); }
  void MoveCursor(int x, int y) { W().screen.cursor = COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)}; }
  std::string Cursor() { return std::to_string(W().screen.cursor.X) + "," + std::to_string(W().screen.cursor.Y); }
};

TEST_F(Channel, TextIsDrawnAtTheCursorAndTheCursorMovesBehindIt) {
  MoveCursor(2, 1);
  ConsoleWrite(V("abc"));
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"", "  abc", "", ""}));
  EXPECT_EQ(Cursor(), "5,1");
  EXPECT_FALSE(PendingWrap);
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{
                                      "GetConsoleScreenBufferInfo screen",
                                      "WriteConsoleOutputA screen size 3,1 from 0,0 to 2,1-4,1 \"abc\"",
                                      "SetConsoleCursorPosition screen 5,1",
                                  }));
}

TEST_F(Channel, LongTextWrapsAtTheBufferWidthOneWriteARow) {
  MoveCursor(6, 0);
  ConsoleWrite(V("abcdefghijklmn"));
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"      abcd", "efghijklmn", "", ""}));
  EXPECT_EQ(Cursor(), "0,2");  // the last byte took the last column
  EXPECT_EQ(fake::Count("WriteConsoleOutputA"), 2);
  ConsoleNewLine();  // and so one row is skipped
  EXPECT_EQ(Cursor(), "0,3");
}

TEST_F(Channel, EndingInTheLastCellWaitsWithTheScrollUntilMoreOutput) {
  fake::FillScreen('.', 0x07);
  MoveCursor(7, 3);
  ConsoleWrite(V("xyz"));
  EXPECT_TRUE(PendingWrap);
  EXPECT_EQ(Cursor(), "0,3");
  EXPECT_EQ(fake::Count("ScrollConsoleScreenBufferA"), 0);
  EXPECT_EQ(fake::ScreenRows()[3], ".......xyz");

  ConsoleWrite(V("q"));  // the pending scroll first, then q on the blank bottom row
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"..........", "..........", ".......xyz", "q"}));
  EXPECT_FALSE(PendingWrap);
  EXPECT_EQ(Cursor(), "1,3");
}

TEST_F(Channel, TextWrappingPastTheBottomRowScrollsFirst) {
  fake::FillScreen('.', 0x07);
  MoveCursor(7, 3);
  ConsoleWrite(V("abcdefg"));
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"..........", "..........", ".......abc", "defg"}));
  EXPECT_EQ(fake::Count("ScrollConsoleScreenBufferA"), 1);
  EXPECT_EQ(Cursor(), "4,3");
  EXPECT_FALSE(PendingWrap);
}

TEST_F(Channel, NewLineOnTheBottomRowScrollsTwiceWhenAWrapIsPending) {
  fake::FillScreen('.', 0x07);
  MoveCursor(8, 3);
  ConsoleWrite(V("ab"));
  ConsoleNewLine();
  EXPECT_EQ(fake::Count("ScrollConsoleScreenBufferA"), 2);
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"..........", "........ab", "", ""}));
  EXPECT_EQ(Cursor(), "0,3");
  EXPECT_FALSE(PendingWrap);
}

TEST_F(Channel, NewLineOnTheBottomRowWithoutAWrapScrollsOnce) {
  fake::FillScreen('.', 0x07);
  MoveCursor(4, 3);
  ConsoleNewLine();
  EXPECT_EQ(fake::ScreenRows(), (std::vector<std::string>{"..........", "..........", "..........", ""}));
  EXPECT_EQ(Cursor(), "0,3");
  EXPECT_EQ(fake::JournalLines(),
            (std::vector<std::string>{"GetConsoleScreenBufferInfo screen", "GetConsoleScreenBufferInfo screen",
                                      "ScrollConsoleScreenBufferA screen 0,1-9,3 noclip to 0,0 fill ' ' 7",
                                      "SetConsoleCursorPosition screen 0,3"}));
}

TEST_F(Channel, NewLineInTheMiddleMovesDownAndClearsNothing) {
  fake::FillScreen('.', 0x07);
  MoveCursor(4, 1);
  ConsoleNewLine();
  EXPECT_EQ(Cursor(), "0,2");
  EXPECT_EQ(fake::ScreenRows()[2], "..........");
}

TEST_F(Channel, CellsCarryLightGreyOnBlackWhateverTheConsoleColours) {
  W().screen.attributes = 0x1E;
  fake::FillScreen('.', 0x1E);
  MoveCursor(8, 3);
  ConsoleWrite(V("ab"));
  ConsoleNewLine();
  ConsoleWrite(V("c"));
  for (int x = 0; x < 10; ++x) EXPECT_EQ(fake::CellAt(x, 3).Attributes, 0x07) << "blank bottom row, column " << x;
  EXPECT_EQ(fake::CellAt(8, 1).Attributes, 0x07);
  EXPECT_EQ(fake::CellAt(8, 1).Char.UnicodeChar & 0xFF00, 0) << "the other byte of a cell is 0";
  EXPECT_EQ(fake::CellAt(7, 1).Attributes, 0x1E) << "cells not written keep theirs";
}

TEST_F(Channel, ControlBytesAreOneCellEachAndMoveNothing) {
  const std::string text = std::string("a\rb\nc\td\x08\x07") + '\0' + "e";
  ConsoleWrite(V(text));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(fake::CellAt(static_cast<int>(i), 0).Char.AsciiChar, text[i]);
  EXPECT_EQ(fake::CellAt(0, 1).Char.AsciiChar, 'e');
  EXPECT_EQ(Cursor(), "1,1");
}

TEST_F(Channel, EmptyTextMakesNoSystemCall) {
  PendingWrap = true;
  ConsoleWrite(V(""));
  EXPECT_TRUE(W().journal.empty());
  EXPECT_TRUE(PendingWrap);
}

TEST_F(Channel, RowsLongerThanTheCellBufferAreDrawnInRunsOf256) {
  Open(300, 3);
  ConsoleWrite(V(std::string(290, 'w')));
  EXPECT_EQ(fake::Count("WriteConsoleOutputA"), 2);
  EXPECT_EQ(fake::ScreenRows()[0], std::string(290, 'w'));
  EXPECT_EQ(Cursor(), "290,0");
}

TEST_F(Channel, NothingIsDrawnWhenTheHandleIsNoScreenBuffer) {
  fake::FailCall("GetConsoleScreenBufferInfo", 1, fake::Times::On, ERROR_INVALID_HANDLE);
  ConsoleWrite(V("abc"));
  ConsoleNewLine();
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{"GetConsoleScreenBufferInfo screen",
                                                            "GetConsoleScreenBufferInfo screen"}));
  EXPECT_EQ(fake::ScreenText().size(), 0u);
}

// Console set-up: which handle gets the console texts, and the modes.
TEST(SetUpConsole, ConsoleStandardOutputBecomesTheConsoleHandle) {
  fake::Reset();
  ResetChannelState();
  SetUpConsole();
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{
                                      "GetStdHandle STD_ERROR_HANDLE",
                                      "GetStdHandle STD_INPUT_HANDLE",
                                      "GetStdHandle STD_OUTPUT_HANDLE",
                                      "GetConsoleMode screen",
                                      "SetConsoleMode screen 3",
                                      "SetConsoleMode input 0",
                                      "GetConsoleCursorInfo screen",
                                  }));
  EXPECT_EQ(ConsoleHandle, fake::ScreenHandle());
  EXPECT_EQ(StdOutHandle, fake::ScreenHandle());
}

TEST(SetUpConsole, RedirectedStandardOutputLeavesStandardErrorUntested) {
  HANDLE file = driver::ResetWithStdOutStream();
  HANDLE err = fake::AddStream();
  W().stdErr = err;
  ResetChannelState();
  SetUpConsole();
  EXPECT_EQ(ConsoleHandle, err);
  EXPECT_EQ(StdOutHandle, file);
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{
                                      "GetStdHandle STD_ERROR_HANDLE",
                                      "GetStdHandle STD_INPUT_HANDLE",
                                      "GetStdHandle STD_OUTPUT_HANDLE",
                                      "GetConsoleMode stream1",
                                      "SetConsoleMode stream2 3",
                                      "SetConsoleMode input 0",
                                      "GetConsoleCursorInfo stream2",
                                      "GetConsoleCursorInfo stream1",
                                      "SetConsoleCursorInfo stream2 10 visible",
                                  }));
}

TEST(SetUpConsole, CursorOfSizeZeroGetsAShape) {
  fake::Reset();
  W().screen.cursorInfo = CONSOLE_CURSOR_INFO{0, FALSE};
  ResetChannelState();
  SetUpConsole();
  EXPECT_EQ(W().screen.cursorInfo.dwSize, 10u);
  EXPECT_TRUE(W().screen.cursorInfo.bVisible);

  fake::Reset();
  W().screen.cursorInfo = CONSOLE_CURSOR_INFO{50, FALSE};  // a hidden cursor of some size stays as it is
  ResetChannelState();
  SetUpConsole();
  EXPECT_EQ(W().screen.cursorInfo.dwSize, 50u);
  EXPECT_FALSE(W().screen.cursorInfo.bVisible);
  EXPECT_EQ(fake::Count("SetConsoleCursorInfo"), 0);
}

TEST(AdoptStartupHandles, TakesStandardOutputOnlyWhenThePassedHandlesAreFlagged) {
  fake::Reset();
  HANDLE passed = fake::AddStream();
  W().startup.hStdOutput = passed;
  ResetChannelState();
  SetUpConsole();
  AdoptStartupHandles();
  EXPECT_EQ(StdOutHandle, fake::ScreenHandle()) << "no STARTF_USESTDHANDLES";

  W().startup.dwFlags = STARTF_USESTDHANDLES;
  AdoptStartupHandles();
  EXPECT_EQ(StdOutHandle, passed);
  EXPECT_EQ(ConsoleHandle, fake::ScreenHandle()) << "the console handle is not chosen again";
}

// Standard output.

// The line that the standard output tests write, in a function of its own:
// fake::Catch jumps back over it when a write ends the process.
void WriteAddressLine() { StdOutWriteLine(View("1.2.3.4")); }

class StdOut : public ::testing::Test {
 protected:
  void SetUp() override {
    out = driver::ResetWithStdOutStream();
    driver::SetUpChannels();
  }
  fake::Stream& Out() { return fake::StreamOf(out); }
  HANDLE out = nullptr;
};

TEST_F(StdOut, TextAndLineEndAreTwoWrites) {
  StdOutWriteLine(V("192.168.0.1"));
  EXPECT_EQ(Out().bytes, "192.168.0.1\r\n");
  EXPECT_EQ(Out().writes, (std::vector<std::string>{"192.168.0.1", "\r\n"}));
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{
                                      "SetErrorMode 32769", "SetLastError 0",
                                      "WriteFile stream1 11 \"192.168.0.1\"", "GetLastError 0", "SetErrorMode 0",
                                      "SetErrorMode 32769", "SetLastError 0", "WriteFile stream1 2 \"\r\n\"",
                                      "GetLastError 0", "SetErrorMode 0",
                                  }));
}

TEST_F(StdOut, EmptyTextWritesTheLineEndAlone) {
  StdOutWriteLine(V(""));
  EXPECT_EQ(Out().writes, (std::vector<std::string>{"\r\n"}));
}

TEST_F(StdOut, FatalErrorsEndTheProcessAt255WithNothingMoreWritten) {
  for (DWORD error : {ERROR_ARENA_TRASHED, ERROR_INVALID_BLOCK, ERROR_BAD_ENVIRONMENT}) {
    for (size_t failing = 0; failing < 2; ++failing) {  // the text's write, then the line end's
      SetUp();
      fake::FailCall("WriteFile", static_cast<int>(failing) + 1, fake::Times::Once, error);
      int code = fake::Catch(WriteAddressLine);
      EXPECT_EQ(code, 255) << "error " << error;
      EXPECT_EQ(Out().attempts, static_cast<int>(failing) + 1) << "error " << error;
      EXPECT_EQ(Out().bytes, failing == 0 ? "" : "1.2.3.4") << "output already written stays";
      EXPECT_EQ(fake::JournalLines().back(), "ExitProcess 255");
    }
  }
}

TEST_F(StdOut, EveryOtherErrorIsIgnoredAndTheLineEndStillWritten) {
  const DWORD errors[] = {ERROR_INVALID_HANDLE, ERROR_NO_DATA, ERROR_BROKEN_PIPE, ERROR_DISK_FULL,
                          ERROR_ACCESS_DENIED,  ERROR_NOT_ENOUGH_MEMORY, ERROR_WRITE_FAULT, 8, 11, 6};
  for (DWORD error : errors) {
    SetUp();
    fake::FailCall("WriteFile", 1, fake::Times::Once, error);
    int code = fake::Catch(WriteAddressLine);
    EXPECT_EQ(code, -1) << "error " << error << " must not end the process";
    EXPECT_EQ(Out().writes, (std::vector<std::string>{"\r\n"})) << "error " << error;
  }
}

TEST_F(StdOut, AnErrorReportedWithSuccessStillCounts) {
  fake::FailCall("WriteFile", 1, fake::Times::Once, ERROR_INVALID_BLOCK);
  Out().failedWriteReturnsTrue = true;
  EXPECT_EQ(fake::Catch(WriteAddressLine), 255);
}

TEST_F(StdOut, ShortWritesAreNotRetried) {
  Out().shortBy = 1;
  EXPECT_EQ(fake::Catch(WriteAddressLine), -1);
  EXPECT_EQ(Out().bytes, "1.2.3.\r");
  EXPECT_EQ(Out().attempts, 2);
}

TEST(StdOutHandles, ClosedOrInvalidStandardOutputFailsUnnoticed) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), fake::InvalidHandle()}) {
    fake::Reset();
    W().stdOut = h;
    driver::SetUpChannels();
    EXPECT_EQ(fake::Catch(WriteAddressLine), -1);
    EXPECT_EQ(fake::Count("WriteFile"), 2);
  }
}

}  // namespace
