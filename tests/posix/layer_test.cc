// The POSIX terminal layer's calls, each run in a child on a pseudo-terminal
// with the small screen of pty_session behind it. What the terminal receives
// is a stream: glyphs and line ends, and an escape sequence only for a cell
// whose attribute is not the console's default.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_failure.h"
#include "cmdline_rule.h"
#include "platform/posix/sanitizer.h"
#include "platform/posix/services.h"
#include "platform/win32.h"
#include "pty_session.h"

namespace {

using e2e::Launch;
using e2e::Session;
using e2e::Stream;

const int kGenerousMs = 20000;

struct Finale {
  ~Finale() { e2e::Close(session); }
  Session* session;
};

// Body as a whole process: the layer set up as main sets it up, and left as
// ExitProcess leaves it.
std::function<int()> AsProcess(const std::function<int()>& body) {
  return [body]() -> int {
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    ExitProcess(static_cast<UINT>(body()));
  };
}

// Runs body in a child on a fresh terminal to its end.
void RunChild(Session* session, const std::function<int()>& body, const Launch& launch = Launch()) {
  ASSERT_TRUE(e2e::Start(session, {}, launch, AsProcess(body)));
  ASSERT_TRUE(e2e::WaitExit(session, kGenerousMs));
}

int ExitCode(const Session& s) { return WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1; }

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

CHAR_INFO CellOf(char c, WORD attributes) {
  CHAR_INFO cell;
  cell.Char.UnicodeChar = 0;
  cell.Char.AsciiChar = c;
  cell.Attributes = attributes;
  return cell;
}

std::string Glyphs(const e2e::Screen& s, int y, int from, int count) {
  std::string text;
  for (int x = from; x < from + count; ++x) text += s.cells[y][x].glyph;
  return text;
}

TEST(PosixConsoleOutput, EveryByteIsOneCellShowingItsCodePage437Glyph) {
  Session session;
  Finale finale{&session};
  RunChild(&session, [] {
    CHAR_INFO cells[256];
    for (int i = 0; i < 256; ++i) cells[i] = CellOf(static_cast<char>(i), 0x07);
    if (!SetConsoleCursorPosition(Out(), COORD{40, 10}))
      return child::Fail("SetConsoleCursorPosition to (40, 10) failed");
    SMALL_RECT region = {0, 0, 31, 7};
    if (!WriteConsoleOutputA(Out(), cells, COORD{32, 8}, COORD{0, 0}, &region))
      return child::Fail("WriteConsoleOutputA of the 256 cells failed");
    if (region.Left != 0 || region.Top != 0 || region.Right != 31 || region.Bottom != 7)
      return child::Fail("the region written is not (0, 0)-(31, 7)");
    return 0;
  });
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  const e2e::Screen& s = session.screen;
  // CR, LF, TAB, BS and ESC are glyphs too: nothing moved, each row is whole.
  EXPECT_EQ(Glyphs(s, 0, 0, 32), " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(Glyphs(s, 1, 0, 32), " !\"#$%&'()*+,-./0123456789:;<=>?");
  EXPECT_EQ(Glyphs(s, 3, 0, 32), "`abcdefghijklmnopqrstuvwxyz{|}~⌂");
  EXPECT_EQ(Glyphs(s, 4, 0, 16), "ÇüéâäàåçêëèïîìÄÅ");
  EXPECT_EQ(Glyphs(s, 5, 16, 16), "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐");
  EXPECT_EQ(Glyphs(s, 6, 24, 8), "╪┘┌█▄▌▐▀");
  EXPECT_EQ(Glyphs(s, 7, 0, 8), "αßΓπΣσµτ");
  EXPECT_EQ(Glyphs(s, 7, 24, 8), "°∙·√ⁿ²■\u00a0");
  EXPECT_EQ(e2e::RowText(s, 8), "");
  EXPECT_EQ(s.escapes, 0);
  // At the end the terminal's cursor goes where the console's was placed,
  // with line ends and blanks.
  EXPECT_EQ(s.x, 40);
  EXPECT_EQ(s.y, 10);
}

// Console attributes and the colours the terminal is asked for.
struct ColourCase {
  WORD attributes;
  int fore, back;
};

TEST(PosixConsoleOutput, ConsoleColoursBecomeTerminalColours) {
  const std::vector<ColourCase> cases = {
      {0x07, -1, -1},   // light grey on black, the tool's own cells: the terminal's default
      {0x0F, 97, 40},   // bright white on black is a palette colour like any other
      {0x1E, 93, 44},   // yellow (bright red + green) on blue
      {0x4F, 97, 41},   // bright white on red
      {0x81, 34, 100},  // blue on dark grey (bright black)
      {0x70, 30, 47},   // black on light grey
      {0xC6, 33, 101},  // brown (red + green) on bright red
  };
  Session session;
  Finale finale{&session};
  RunChild(&session, [&cases] {
    std::vector<CHAR_INFO> cells;
    for (const ColourCase& c : cases) cells.push_back(CellOf('#', c.attributes));
    SMALL_RECT region = {0, 0, static_cast<SHORT>(cases.size() - 1), 0};
    return WriteConsoleOutputA(Out(), cells.data(), COORD{static_cast<SHORT>(cells.size()), 1}, COORD{0, 0}, &region)
               ? 0
               : child::Fail("WriteConsoleOutputA of the coloured cells failed");
  });
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "attributes 0x" << std::hex << cases[i].attributes);
    EXPECT_EQ(session.screen.cells[0][i].fore, cases[i].fore);
    EXPECT_EQ(session.screen.cells[0][i].back, cases[i].back);
  }
  // The terminal's own colours are back for whatever comes next.
  EXPECT_EQ(session.screen.fore, -1);
  EXPECT_EQ(session.screen.back, -1);
}

TEST(PosixConsoleOutput, DefaultAttributeSendsNoEscapeSequenceAndOthersEndWithSgr0) {
  Session session;
  Finale finale{&session};
  RunChild(&session, [] {
    CHAR_INFO cells[4] = {CellOf('a', 0x07), CellOf('b', 0x1E), CellOf('c', 0x1E), CellOf('d', 0x07)};
    SMALL_RECT first = {0, 0, 0, 0};
    if (!WriteConsoleOutputA(Out(), cells, COORD{1, 1}, COORD{0, 0}, &first))
      return child::Fail("WriteConsoleOutputA of the first cell failed");
    SMALL_RECT rest = {1, 0, 3, 0};
    return WriteConsoleOutputA(Out(), cells, COORD{4, 1}, COORD{1, 0}, &rest)
               ? 0
               : child::Fail("WriteConsoleOutputA of the other three cells failed");
  });
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  EXPECT_EQ(session.screen.received, "a\x1b[0;93;44mbc\x1b[0md");
}

TEST(PosixConsoleOutput, RegionIsClippedToScreenAndSourceAndReportedBack) {
  Session session;
  Finale finale{&session};
  RunChild(&session, [] {
    CHAR_INFO cells[10];
    for (int i = 0; i < 10; ++i) cells[i] = CellOf(static_cast<char>('0' + i), 0x07);
    // Past the right edge of the 80-column screen: columns 75 to 79 only.
    SMALL_RECT wide = {75, 0, 84, 0};
    if (!WriteConsoleOutputA(Out(), cells, COORD{10, 1}, COORD{0, 0}, &wide))
      return child::Fail("WriteConsoleOutputA past the right edge failed");
    if (wide.Left != 75 || wide.Right != 79 || wide.Top != 0 || wide.Bottom != 0)
      return child::Fail("the region past the right edge is not columns 75 to 79 of row 0");
    // Wider than the source cells from buffer column 7: three cells.
    SMALL_RECT beyond = {0, 1, 9, 1};
    if (!WriteConsoleOutputA(Out(), cells, COORD{10, 1}, COORD{7, 0}, &beyond))
      return child::Fail("WriteConsoleOutputA of more cells than the source holds failed");
    if (beyond.Right != 2 || beyond.Bottom != 1)
      return child::Fail("the region beyond the source is not its three cells");
    // Below the screen: nothing drawn.
    SMALL_RECT below = {0, 30, 5, 30};
    if (!WriteConsoleOutputA(Out(), cells, COORD{10, 1}, COORD{0, 0}, &below))
      return child::Fail("WriteConsoleOutputA below the screen failed");
    if (below.Bottom >= below.Top) return child::Fail("the region below the screen is not empty");
    // Not a terminal: refused.
    SMALL_RECT any = {0, 0, 0, 0};
    if (WriteConsoleOutputA(GetStdHandle(STD_INPUT_HANDLE), cells, COORD{1, 1}, COORD{0, 0}, &any))
      return child::Fail("WriteConsoleOutputA on standard input, no terminal, succeeded");
    return GetLastError() == ERROR_INVALID_HANDLE
               ? 0
               : child::Fail("the refused WriteConsoleOutputA left no ERROR_INVALID_HANDLE");
  });
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  EXPECT_EQ(e2e::RowText(session.screen, 0), std::string(75, ' ') + "01234");
  EXPECT_EQ(e2e::RowText(session.screen, 1), "789");
  EXPECT_EQ(e2e::RowText(session.screen, 2), "");
}

TEST(PosixConsoleOutput, CursorStartsAtTheBeginningOfALineAndIsFollowed) {
  // The terminal's cursor stands at (4, 6): the layer never asks, and takes
  // it to be where a shell leaves it, at the start of a line.
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.startX = 4;
  launch.startY = 6;
  RunChild(&session, [] {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Out(), &info)) return child::Fail("GetConsoleScreenBufferInfo failed");
    if (info.dwCursorPosition.X != 0 || info.dwCursorPosition.Y != 0)
      return child::Fail("the console's cursor does not start at (0, 0)");
    if (info.dwSize.X != 80 || info.dwSize.Y != 24 || info.wAttributes != 0x07)
      return child::Fail("the buffer is not 80 x 24 with attribute 0x07");
    if (info.srWindow.Right != 79 || info.srWindow.Bottom != 23)
      return child::Fail("the window's bottom right is not (79, 23)");
    if (!SetConsoleCursorPosition(Out(), COORD{5, 2})) return child::Fail("SetConsoleCursorPosition to (5, 2) failed");
    if (!GetConsoleScreenBufferInfo(Out(), &info) || info.dwCursorPosition.X != 5 ||
        info.dwCursorPosition.Y != 2)
      return child::Fail("the cursor placed at (5, 2) is not there");
    // Text written to the terminal starts at the console's cursor and moves it.
    DWORD wrote = 0;
    if (!WriteFile(Out(), "xy", 2, &wrote, nullptr) || wrote != 2)
      return child::Fail("WriteFile of xy did not write its 2 bytes");
    if (!GetConsoleScreenBufferInfo(Out(), &info) || info.dwCursorPosition.X != 7 ||
        info.dwCursorPosition.Y != 2)
      return child::Fail("the cursor did not follow xy to (7, 2)");
    if (!WriteFile(Out(), "ab\r\n", 4, &wrote, nullptr) || wrote != 4)
      return child::Fail("WriteFile of ab CR LF did not write its 4 bytes");
    if (!GetConsoleScreenBufferInfo(Out(), &info) || info.dwCursorPosition.X != 0 ||
        info.dwCursorPosition.Y != 3)
      return child::Fail("the cursor did not follow ab CR LF to (0, 3)");
    // A cell behind what the terminal was sent cannot be drawn any more.
    CHAR_INFO cell = CellOf('z', 0x07);
    SMALL_RECT behind = {0, 0, 0, 0};
    if (!WriteConsoleOutputA(Out(), &cell, COORD{1, 1}, COORD{0, 0}, &behind))
      return child::Fail("WriteConsoleOutputA of a cell behind what was sent failed");
    if (SetConsoleCursorPosition(Out(), COORD{80, 0}))
      return child::Fail("SetConsoleCursorPosition to (80, 0), outside the buffer, succeeded");
    return 0;
  }, launch);
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  EXPECT_EQ(e2e::RowText(session.screen, 6), "");
  EXPECT_EQ(e2e::RowText(session.screen, 8), "     xyab");
  EXPECT_EQ(session.screen.received.find('z'), std::string::npos);
  EXPECT_EQ(session.screen.escapes, 0);
}

TEST(PosixConsoleOutput, WholeBufferScrollIsALineEndOfTheStream) {
  // The tool scrolls on the bottom row and keeps its cursor there; the
  // terminal scrolls by itself at the line end that follows.
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.rows = 3;
  RunChild(&session, [] {
    CHAR_INFO cells[2] = {CellOf('a', 0x07), CellOf('b', 0x07)};
    SMALL_RECT bottom = {0, 2, 0, 2};
    if (!WriteConsoleOutputA(Out(), cells, COORD{1, 1}, COORD{0, 0}, &bottom))
      return child::Fail("WriteConsoleOutputA on the bottom row failed");
    SMALL_RECT whole = {0, 1, 79, 2};
    CHAR_INFO fill = CellOf(' ', 0x07);
    if (!ScrollConsoleScreenBufferA(Out(), &whole, nullptr, COORD{0, 0}, &fill))
      return child::Fail("the scroll of the whole buffer failed");
    SMALL_RECT part = {0, 1, 40, 2};
    if (ScrollConsoleScreenBufferA(Out(), &part, nullptr, COORD{0, 0}, &fill))
      return child::Fail("the scroll of part of the buffer succeeded");
    if (GetLastError() != ERROR_NOT_SUPPORTED) return child::Fail("the refused scroll left no ERROR_NOT_SUPPORTED");
    SMALL_RECT again = {0, 2, 0, 2};
    if (!WriteConsoleOutputA(Out(), cells + 1, COORD{1, 1}, COORD{0, 0}, &again))
      return child::Fail("WriteConsoleOutputA on the bottom row after the scroll failed");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Out(), &info)) return child::Fail("GetConsoleScreenBufferInfo failed");
    return info.dwCursorPosition.X == 0 && info.dwCursorPosition.Y == 0
               ? 0
               : child::Fail("the cursor is not at (0, 0) after the draws");
  }, launch);
  ASSERT_EQ(ExitCode(session), 0) << child::Said();
  // A line end is CR LF, whatever the terminal's ONLCR adds to it.
  EXPECT_EQ(session.screen.received, "\r\r\n\r\r\na\r\r\nb");
  EXPECT_EQ(e2e::RowText(session.screen, 1), "a");
  EXPECT_EQ(e2e::RowText(session.screen, 2), "b");
}

TEST(PosixConsoleModes, AreRecordedAndChangeNothingOnTheTerminal) {
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.err = Stream::DevNull;
  RunChild(&session, [] {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode) || mode != 7)
      return child::Fail("standard input's mode is not 7, cooked like the terminal");
    if (!GetConsoleMode(Out(), &mode) || mode != 3) return child::Fail("standard output's mode is not 3");
    if (!SetConsoleMode(in, 0) || !SetConsoleMode(Out(), 1)) return child::Fail("SetConsoleMode of 0 or of 1 failed");
    if (!GetConsoleMode(in, &mode) || mode != 0) return child::Fail("standard input's mode is not the 0 that was set");
    if (!GetConsoleMode(Out(), &mode) || mode != 1)
      return child::Fail("standard output's mode is not the 1 that was set");
    if (SetConsoleMode(in, ENABLE_ECHO_INPUT)) return child::Fail("SetConsoleMode took echo without line input");
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) || GetLastError() != ERROR_INVALID_HANDLE)
      return child::Fail("GetConsoleMode of standard error, no terminal, did not fail with ERROR_INVALID_HANDLE");
    CONSOLE_CURSOR_INFO shape = {10, FALSE};
    if (!SetConsoleCursorInfo(Out(), &shape)) return child::Fail("SetConsoleCursorInfo of 10, hidden, failed");
    if (!GetConsoleCursorInfo(Out(), &shape) || shape.dwSize != 10 || shape.bVisible)
      return child::Fail("GetConsoleCursorInfo does not give the 10, hidden, that was set");
    struct termios now;
    return tcgetattr(0, &now) == 0 && (now.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG)
               ? 0
               : child::Fail("the terminal lost line input, echo or its signal keys");
  }, launch);
  EXPECT_EQ(ExitCode(session), 0) << child::Said();
  struct termios after;
  ASSERT_EQ(tcgetattr(session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(session.before, after));
  EXPECT_EQ(session.screen.received, "");
}

// WriteFile on standard output that cannot take the bytes.
struct WriteCase {
  const char* what;
  Stream out;
  DWORD error;  // 0: the write succeeds
  bool noRoomInFile = false;  // ulimit -f 0: SIGXFSZ, unless ignored, would end the run
};
// A row prints as its description: ctest names the test by it.
void PrintTo(const WriteCase& row, std::ostream* out) { *out << row.what; }

class PosixWriteFile : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PosixWriteFile, FailsWithTheWindowsErrorOrWritesEverything) {
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.out = GetParam().out;
  launch.outPath = e2e::TempPath("writefile");
  DWORD expected = GetParam().error;
  bool noRoom = GetParam().noRoomInFile;
  RunChild(&session, [expected, noRoom] {
    if (noRoom) {
      struct rlimit none = {0, 0};
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) return child::Fail("setrlimit(RLIMIT_FSIZE) to 0 failed");
    }
    static char bytes[100000];
    memset(bytes, 'a', sizeof bytes);
    SetLastError(0);
    DWORD wrote = 12345;
    BOOL ok = WriteFile(Out(), bytes, sizeof bytes, &wrote, nullptr);
    if (expected == 0) {
      return ok && wrote == sizeof bytes && GetLastError() == 0
                 ? 0
                 : child::Fail("the write did not write every byte without an error");
    }
    if (ok || wrote == sizeof bytes) return child::Fail("the write that cannot be taken succeeded");
    return GetLastError() == expected
               ? 0
               : child::Fail("the failed write's error is " + std::to_string(GetLastError()) + ", not " +
                             std::to_string(expected));
  }, launch);
  EXPECT_FALSE(WIFSIGNALED(session.status)) << "signal " << WTERMSIG(session.status);
  EXPECT_EQ(ExitCode(session), 0) << child::Said();
  if (GetParam().out == Stream::File) {
    EXPECT_EQ(e2e::ReadFile(launch.outPath), noRoom ? "" : std::string(100000, 'a'));
    unlink(launch.outPath.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PosixWriteFile,
                         ::testing::Values(WriteCase{"File", Stream::File, 0},
                                           WriteCase{"DevFull", Stream::DevFull, ERROR_DISK_FULL},
                                           WriteCase{"ClosedPipe", Stream::ClosedPipe, ERROR_NO_DATA},
                                           WriteCase{"Closed", Stream::Closed, ERROR_INVALID_HANDLE},
                                           WriteCase{"FileSizeLimit", Stream::File, ERROR_DISK_FULL, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.what);
                         });

TEST(PosixErrors, NoErrnoBecomesAnErrorTheToolTreatsAsFatal) {
  for (int error = 1; error < 200; ++error) {
    DWORD code = PosixErrorFromErrno(error);
    EXPECT_NE(code, 0u) << "errno " << error;
    EXPECT_NE(code, static_cast<DWORD>(ERROR_ARENA_TRASHED)) << "errno " << error;
    EXPECT_NE(code, static_cast<DWORD>(ERROR_INVALID_BLOCK)) << "errno " << error;
    EXPECT_NE(code, static_cast<DWORD>(ERROR_BAD_ENVIRONMENT)) << "errno " << error;
  }
}

// argv and the command line the tool reads from it.
struct CommandLineCase {
  std::vector<std::string> argv;
  std::string line;
};

const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {{"dotfold", "3232235521"}, "dotfold 3232235521"},
      {{"/opt/my tools/dotfold", "1"}, "\"/opt/my tools/dotfold\" 1"},
      {{"dotfold", "a b", "", "/p"}, "dotfold \"a b\" \"\" /p"},
      {{"dotfold", "\t1"}, "dotfold \"\t1\""},
      {{"dotfold"}, "dotfold"},
      {{}, ""},
      // A double quote in any argument, the program name too, becomes a
      // single quote inside quotes: it could neither open nor close one.
      {{"dotfold", "a\"b"}, "dotfold \"a'b\""},
      {{"dotfold", "/b", "2130706433\" /p"}, "dotfold /b \"2130706433' /p\""},
      {{"dotfold", "\""}, "dotfold \"'\""},
      {{"a\"b/dotfold", "1"}, "\"a'b/dotfold\" 1"},
      {{"\"q/dotfold", "1"}, "\"'q/dotfold\" 1"},
      {{"my \"x\"/dotfold", "1"}, "\"my 'x'/dotfold\" 1"},
      // The program name ends at its first byte of 0x20 or less, unless quoted.
      {{"weird/tab\tdir/dotfold", "/b"}, "\"weird/tab\tdir/dotfold\" /b"},
      {{"ctl\x01/dotfold", "1"}, "\"ctl\x01/dotfold\" 1"},
      {{"", "1"}, "\"\" 1"},
      {{"dotfold", "\xe9t\xe9"}, "dotfold \xe9t\xe9"},  // bytes above 0x7F need nothing
  };
  return cases;
}

TEST(PosixProcess, CommandLineQuotesWhatCouldSplitAnArgument) {
  for (const CommandLineCase& c : CommandLineCases()) {
    SCOPED_TRACE(c.line);
    Session session;
    Finale finale{&session};
    RunChild(&session, [&c] {
      std::vector<char*> argv;
      for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      PosixRecordArguments(static_cast<int>(c.argv.size()), argv.data());
      LPSTR first = GetCommandLineA();
      if (strcmp(first, c.line.c_str()) != 0) return child::Fail(std::string("the command line is ") + first);
      return GetCommandLineA() == first ? 0 : child::Fail("a second GetCommandLineA gave another line");
    });
    EXPECT_EQ(ExitCode(session), 0) << child::Said();
  }
}

// argv as the kernel lays it out for a new program: each string right after
// the NUL of the one before, the last NUL the end of the block (where a read
// beyond it is what the address sanitizer reports).
struct LaidOutArgv {
  std::vector<char> bytes;
  std::vector<char*> argv;
  explicit LaidOutArgv(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
      bytes.insert(bytes.end(), word.begin(), word.end());
      bytes.push_back(0);
    }
    bytes.shrink_to_fit();
    size_t at = 0;
    for (const std::string& word : words) {
      argv.push_back(bytes.data() + at);
      at += word.size() + 1;
    }
    argv.push_back(nullptr);
  }
};

// Body in a forked child, a process whose GetCommandLineA has built no line
// yet; its exit code.
int InChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What GetCommandLineA makes of argv, as InChild's exit code: 0 when it is
// `line` (built once, in argv's own bytes exactly when inPlace), else 1 with
// the check that failed in words.
int CommandLineCheck(int argc, char** argv, const std::string& line, const char* argvBytes, bool inPlace) {
  PosixRecordArguments(argc, argv);
  LPSTR first = GetCommandLineA();
  if (strcmp(first, line.c_str()) != 0) return child::Fail(std::string("the command line is ") + first);
  if (GetCommandLineA() != first) return child::Fail("a second GetCommandLineA gave another line");
  if ((first == argvBytes) != inPlace) {
    return child::Fail("the line is argv's own memory where it should not be, or not where it should");
  }
  return 0;
}

TEST(PosixProcess, CommandLineIsArgvItselfWhereItLiesAsTheKernelLaysItOutAndNeedsNoQuotes) {
  // The same lines as from separate strings; joined in place, without a copy,
  // exactly where no argument needs quotes.
  for (const CommandLineCase& c : CommandLineCases()) {
    EXPECT_EQ(JoinedPlainly(c.argv), c.line);
    bool inPlace = !c.argv.empty();
    for (const std::string& argument : c.argv) inPlace = inPlace && !QuotedPlainly(argument);
    LaidOutArgv laidOut(c.argv);
    EXPECT_EQ(InChild([&] {
                return CommandLineCheck(static_cast<int>(c.argv.size()), laidOut.argv.data(), c.line,
                                        laidOut.bytes.data(), inPlace);
              }),
              0)
        << c.line << "; " << child::Said();
  }
}

TEST(PosixProcess, LongArgumentsAreQuotedWhereverTheirSplittingByteStands) {
  // Arguments of 1 to 100 bytes and of 128 KB, the longest the kernel passes,
  // each clean or with one byte that needs quotes at its start, inside or at
  // its end; clean bytes next to the splitting ones (0x21, 0x7F, 0xA0, 0xFF).
  const char clean[] = {'a', '!', '\x7f', '\xa0', '\xff', '#'};
  const char splitting[] = {' ', '\t', '"', '\x01', '\x20', '\x1f', '\0'};
  std::vector<std::string> words = {"dotfold"};
  int kind = 0;
  for (size_t length = 1; length <= 100; ++length) {
    std::string word(length, clean[length % sizeof clean]);
    words.push_back(word);
    for (size_t at : {static_cast<size_t>(0), length / 3, length - 1}) {
      std::string split = word;
      split[at] = splitting[kind++ % sizeof splitting];
      if (split[at] != 0) words.push_back(split);  // (a NUL would end the argument: it stands for none)
    }
    // Double quotes close together, each turned in the block that holds it.
    std::string quotes = word;
    for (size_t at = length % 3; at < length; at += 1 + length % 3) quotes[at] = '"';
    words.push_back(quotes);
  }
  const std::string longest(128 * 1024 - 1, 'x');
  words.push_back(longest);
  for (size_t at : {static_cast<size_t>(0), static_cast<size_t>(65543), longest.size() - 1}) {
    std::string split = longest;
    split[at] = '"';
    words.push_back(split);
  }
  const std::string line = JoinedPlainly(words);
  for (bool laidOutLikeTheKernel : {false, true}) {
    SCOPED_TRACE(laidOutLikeTheKernel ? "laid out as the kernel does" : "separate strings");
    LaidOutArgv laidOut(words);
    std::vector<char*> separate;
    for (std::string& word : words) separate.push_back(&word[0]);
    separate.push_back(nullptr);
    char** argv = laidOutLikeTheKernel ? laidOut.argv.data() : separate.data();
    EXPECT_EQ(InChild([&] {
                return CommandLineCheck(static_cast<int>(words.size()), argv, line, laidOut.bytes.data(), false);
              }),
              0)
        << child::Said();
  }
  // Only clean ones, a megabyte of them, laid out as the kernel does: the line
  // is argv itself.
  std::vector<std::string> clean10 = {"dotfold"};
  for (int i = 0; i < 10; ++i) clean10.push_back("/b" + std::string(102398, clean[i % sizeof clean]));
  LaidOutArgv laidOut(clean10);
  EXPECT_EQ(InChild([&] {
              return CommandLineCheck(static_cast<int>(clean10.size()), laidOut.argv.data(), JoinedPlainly(clean10),
                                      laidOut.bytes.data(), true);
            }),
            0)
      << child::Said();
}

// The copy's room is taken from the span of the arguments, which holds for
// the kernel's layout alone; arguments that share their bytes (one string
// given again and again, suffixes of one string) span less than their line,
// and are joined whole all the same.
TEST(PosixProcess, ArgumentsThatShareTheirBytesAreJoinedWhole) {
  std::string shared = "dotfold \"a b\"\t" + std::string(100000, 'x') + " c";
  std::vector<std::vector<size_t>> rows = {
      {0, 0, 0},                   // the same string three times
      {0, 8, 9, 14, 100013},       // suffixes, each further in
      {0, 0, 0, 0, 0, 0, 0, 0, 0}, // more of the same, a long line of them
  };
  for (const std::vector<size_t>& starts : rows) {
    std::vector<char*> argv;
    std::vector<std::string> words;
    for (size_t start : starts) {
      argv.push_back(&shared[start]);
      words.push_back(shared.substr(start));
    }
    argv.push_back(nullptr);
    SCOPED_TRACE(testing::Message() << starts.size() << " arguments from one string");
    EXPECT_EQ(InChild([&] {
                return CommandLineCheck(static_cast<int>(words.size()), argv.data(), JoinedPlainly(words),
                                        shared.data(), false);
              }),
              0)
        << child::Said();
  }
}

#if !DOTFOLD_UNDER_ASAN
// A long line laid out as the kernel does, every argument quoted: one copy,
// into room taken from the arguments' span, which is enough (a room too small
// would be given back and the copy made again). Sanitizer builds take every
// block from malloc.
TEST(PosixProcess, AQuotedLineAsTheKernelLaysItOutIsCopiedOnce) {
  std::vector<std::string> words = {"dotfold"};
  for (int i = 0; i < 4; ++i) words.push_back(std::string(40000 + i, 'x') + "\t\"" + std::string(i, 'y'));
  words.push_back("");
  LaidOutArgv laidOut(words);
  EXPECT_EQ(InChild([&] {
              PosixResetCalls();
              if (int bad = CommandLineCheck(static_cast<int>(words.size()), laidOut.argv.data(), JoinedPlainly(words),
                                             laidOut.bytes.data(), false))
                return bad;
              if (PosixCallsMade(kCallMap) != 1 || PosixCallsMade(kCallUnmap) != 0)
                return child::Fail("the line took " + std::to_string(PosixCallsMade(kCallMap)) + " mappings and gave back " +
                                   std::to_string(PosixCallsMade(kCallUnmap)));
              return 0;
            }),
            0)
      << child::Said();
}
#endif

TEST(PosixProcess, InPlaceJoinFindsEveryArgumentEndAndEverySplittingByte) {
  // The in-place join reads each argument in blocks at addresses that are
  // multiples of 16: arguments of 1 to 70 bytes start at every offset from
  // such an address, and each needs no quotes, so the line is argv itself...
  std::vector<std::string> words = {"dotfold"};
  for (size_t length = 1; length <= 70; ++length)
    for (size_t shift = 0; shift < 16; shift += 5) words.push_back(std::string(length + shift, "a!\x7f\xff"[length % 4]));
  LaidOutArgv laidOut(words);
  EXPECT_EQ(InChild([&] {
              return CommandLineCheck(static_cast<int>(words.size()), laidOut.argv.data(), JoinedPlainly(words),
                                      laidOut.bytes.data(), true);
            }),
            0)
      << child::Said();
  // ... and one byte that needs quotes, at each place of the first blocks of an
  // argument at each of the 16 offsets, makes the join a copy that quotes it.
  const char splitting[] = {' ', '"', '\t', '\x01', '\x1f'};
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t at = 0; at < 36; ++at) {
      std::string argument(40, 'b');
      argument[at] = splitting[(offset + at) % sizeof splitting];
      // (the name's length moves the argument through the 16 offsets)
      std::vector<std::string> argv = {std::string(15 + offset, 'n'), "1", argument};
      LaidOutArgv split(argv);
      EXPECT_EQ(InChild([&] {
                  return CommandLineCheck(3, split.argv.data(), JoinedPlainly(argv), split.bytes.data(), false);
                }),
                0)
          << "offset " << offset << ", byte " << at << "; " << child::Said();
    }
  }
}

// The path names the running executable (the one it was started by, or the
// kernel's link: the same file either way), and is cut as Windows cuts it.
TEST(PosixProcess, ModuleFileNameIsTheExecutableAndTruncatesAsWindowsDoes) {
  char path[4096];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(length, 5u);
  ASSERT_LT(length, sizeof path);
  EXPECT_EQ(path[0], '/') << path;
  struct stat named, running;
  ASSERT_EQ(stat(path, &named), 0) << path;
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  EXPECT_TRUE(named.st_dev == running.st_dev && named.st_ino == running.st_ino) << path;
  const std::string expected(path, length);
  char small[6];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), expected.substr(0, 5));
  // Room for the path and its NUL, and one byte less.
  std::vector<char> exact(static_cast<size_t>(length) + 1, 'x');
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), static_cast<DWORD>(exact.size())), length);
  EXPECT_EQ(std::string(exact.data()), expected);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), length), length);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(exact.data()), expected.substr(0, length - 1));
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(PosixProcess, StartupInfoPassesNoHandles) {
  STARTUPINFOA info;
  memset(&info, 0xAB, sizeof info);
  GetStartupInfoA(&info);
  EXPECT_EQ(info.cb, sizeof info);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(info.hStdOutput, nullptr);
}

INPUT_RECORD Key(char c, bool down) {
  INPUT_RECORD record;
  memset(&record, 0, sizeof record);
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.uChar.AsciiChar = c;
  return record;
}

TEST(PosixConsoleInput, KeyPressesReachTheTerminalInputUnechoedAndTheEnterIsOneCr) {
  // A console's line end, CR LF, is typed as the one CR of a terminal's Enter
  // key, which ICRNL makes the shell's line end. The settings are the
  // terminal's own before and after, and the terminal showed nothing.
  Session session;
  Finale finale{&session};
  RunChild(&session, [] {
    INPUT_RECORD keys[] = {Key('h', true), Key('h', false), Key('i', true), Key('i', false),
                           Key('\r', true), Key('\r', false), Key('\n', true), Key('\n', false)};
    DWORD written = 0;
    if (!WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), keys, 8, &written) || written != 8)
      return child::Fail("WriteConsoleInputA of the 8 key records did not take them all");
    if (WriteConsoleInputA(Out(), keys, 8, &written))
      return child::Fail("WriteConsoleInputA on standard output, not the console input, succeeded");
    ExitProcess(42);
  });
  EXPECT_EQ(ExitCode(session), 42) << child::Said();
  struct termios after;
  ASSERT_EQ(tcgetattr(session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(session.before, after));
  EXPECT_EQ(e2e::PendingInput(&session, 500), "hi\n");
  EXPECT_EQ(session.screen.received, "") << "the keys were echoed";
}

TEST(PosixConsoleInput, StandardInputThatIsNoTerminalTakesNothing) {
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.in = Stream::DevNull;
  RunChild(&session, [] {
    INPUT_RECORD keys[] = {Key('x', true), Key('x', false)};
    DWORD written = 7;
    if (WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), keys, 2, &written))
      return child::Fail("WriteConsoleInputA on standard input that is no terminal succeeded");
    return written == 0 ? 0 : child::Fail("the refused WriteConsoleInputA reports records written");
  }, launch);
  EXPECT_EQ(ExitCode(session), 0) << child::Said();
  EXPECT_EQ(e2e::PendingInput(&session, 200), "");
}

// What each signal does once the layer has started, with a terminal on the
// standard descriptors and with none: SIGPIPE and SIGXFSZ are blocked (a
// write then fails with EPIPE or EFBIG and ends nothing); on a terminal the
// console's signals and SIGWINCH have the layer's handlers; with no terminal
// nothing is claimed and the console's signals wait, blocked, for the end.
// Every other signal keeps its default, so that a stop or a fatal signal acts
// as for any program, and one the parent ignored (nohup) stays ignored.
struct SignalCase {
  const char* what;
  Stream descriptors;  // what all three standard descriptors are
  std::vector<int> handled;  // a handler of the layer's, not blocked
  std::vector<int> blocked;  // SIG_DFL, blocked
  uint32_t maskCalls, actionCalls;  // sigprocmask and sigaction at start
};

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.what; }

class PosixSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(PosixSignals, OnlyWhatTheRunNeedsIsClaimed) {
  const SignalCase& c = GetParam();
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.in = launch.out = launch.err = c.descriptors;
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c] {
    signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixResetCalls();
    PosixStartLayer(1, argv);
    if (PosixCallsMade(kCallSignalMask) != c.maskCalls) {
      return child::Fail("the start made " + std::to_string(PosixCallsMade(kCallSignalMask)) + " sigprocmask calls");
    }
    if (PosixCallsMade(kCallSignalAction) != c.actionCalls) {
      return child::Fail("the start made " + std::to_string(PosixCallsMade(kCallSignalAction)) + " sigaction calls");
    }
    std::vector<int> defaults = {SIGTERM, SIGTSTP, SIGTTOU, SIGTTIN, SIGCONT, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGABRT, SIGCHLD, SIGPROF, SIGXCPU};
    if (!DOTFOLD_UNDER_ASAN) defaults.push_back(SIGSEGV);  // the sanitizer takes the program's faults
    for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) defaults.push_back(rt);
    for (int s : {SIGINT, SIGQUIT, SIGWINCH, SIGPIPE, SIGXFSZ}) {
      bool named = false;
      for (int h : c.handled) named = named || h == s;
      if (!named) defaults.push_back(s);
    }
    sigset_t mask;
    if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0) return child::Fail("sigprocmask could not read the mask");
    struct sigaction now;
    for (int s : defaults) {
      if (sigaction(s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
        return child::Fail("signal " + std::to_string(s) + " lost its default action");
      }
      bool held = false;
      for (int b : c.blocked) held = held || b == s;
      if (sigismember(&mask, s) != held) {
        return child::Fail("signal " + std::to_string(s) + (held ? " is not blocked" : " is blocked"));
      }
    }
    if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) {
      return child::Fail("SIGHUP, ignored by the parent, is no longer ignored");
    }
    for (int s : c.handled) {
      if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) {
        return child::Fail("signal " + std::to_string(s) + " has no handler of the layer's");
      }
      if (sigismember(&mask, s)) return child::Fail("signal " + std::to_string(s) + ", handled, is blocked");
    }
    return 0;
  }));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  EXPECT_EQ(ExitCode(session), 0) << child::Said();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PosixSignals,
    ::testing::Values(
        // Blocked for the claims, claimed (SIGHUP given back to SIG_IGN), let through.
        SignalCase{"on a terminal", Stream::Terminal, {SIGINT, SIGQUIT, SIGWINCH}, {SIGPIPE, SIGXFSZ}, 2, 5},
        // One call in all.
        SignalCase{"with no terminal", Stream::DevNull, {}, {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}, 1, 0}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return e2e::TestName(info.param.what); });

BOOL WINAPI Takes(DWORD) { return TRUE; }
BOOL WINAPI Declines(DWORD) { return FALSE; }

// The console control handler decides whether a console signal ends the run,
// whether it comes at once (a terminal on the standard descriptors) or waits
// for the run's end (none): taken, it is ignored; declined, the run ends by
// it; ignored by the parent, it stays ignored whatever the handler says;
// blocked by the parent, it stays blocked and pending, and no handler sees it.
struct HandlerCase {
  const char* what;
  Stream descriptors;  // what all three standard descriptors are
  PHANDLER_ROUTINE handler;
  int parentIgnores;  // 0 for none
  int parentBlocks;   // 0 for none
  std::vector<int> raised;
  int endedBy;  // 0: the run ends with 0; a taken SIGINT ends it by SIGINT at its end
};

void PrintTo(const HandlerCase& row, std::ostream* out) { *out << row.what; }

class PosixControlHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(PosixControlHandler, DecidesWhetherASignalEndsTheRun) {
  const HandlerCase& c = GetParam();
  Session session;
  Finale finale{&session};
  Launch launch;
  launch.in = launch.out = launch.err = c.descriptors;
  ASSERT_TRUE(e2e::Start(&session, {}, launch, [&c]() -> int {
    if (c.parentIgnores != 0) signal(c.parentIgnores, SIG_IGN);
    if (c.parentBlocks != 0) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, c.parentBlocks);
      if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) return child::Fail("sigprocmask could not block");
    }
    char name[] = "dotfold";
    char* argv[] = {name, nullptr};
    PosixStartLayer(1, argv);
    SetConsoleCtrlHandler(c.handler, TRUE);
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), 0);
    for (int s : c.raised) raise(s);
    ExitProcess(0);
  }));
  ASSERT_TRUE(e2e::WaitExit(&session, kGenerousMs));
  if (c.endedBy == 0) {
    EXPECT_EQ(ExitCode(session), 0) << "status " << session.status << "; " << child::Said();
  } else {
    ASSERT_TRUE(WIFSIGNALED(session.status)) << "status " << session.status;
    EXPECT_EQ(WTERMSIG(session.status), c.endedBy);
  }
  // Its terminal is untouched either way.
  struct termios after;
  ASSERT_EQ(tcgetattr(session.slave, &after), 0);
  EXPECT_TRUE(e2e::SameSettings(session.before, after));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PosixControlHandler,
    ::testing::Values(
        HandlerCase{"taken on a terminal", Stream::Terminal, Takes, 0, 0, {SIGQUIT, SIGHUP}, 0},
        HandlerCase{"Ctrl+C taken on a terminal", Stream::Terminal, Takes, 0, 0, {SIGINT, SIGQUIT}, SIGINT},
        HandlerCase{"declined on a terminal", Stream::Terminal, Declines, 0, 0, {SIGQUIT}, SIGQUIT},
        HandlerCase{"ignored by the parent on a terminal", Stream::Terminal, Declines, SIGINT, 0, {SIGINT}, 0},
        HandlerCase{"taken with no terminal", Stream::DevNull, Takes, 0, 0, {SIGQUIT, SIGHUP}, 0},
        HandlerCase{"Ctrl+C taken with no terminal", Stream::DevNull, Takes, 0, 0, {SIGINT, SIGHUP}, SIGINT},
        HandlerCase{"declined with no terminal", Stream::DevNull, Declines, 0, 0, {SIGQUIT}, SIGQUIT},
        HandlerCase{"hang-up declined with no terminal", Stream::DevNull, Declines, 0, 0, {SIGHUP}, SIGHUP},
        HandlerCase{"ignored by the parent with no terminal", Stream::DevNull, Declines, SIGINT, 0, {SIGINT}, 0},
        HandlerCase{"Ctrl+C blocked by the parent on a terminal", Stream::Terminal, Takes, 0, SIGINT, {SIGINT}, 0},
        HandlerCase{"Ctrl+C blocked by the parent with no terminal", Stream::DevNull, Takes, 0, SIGINT, {SIGINT}, 0}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return e2e::TestName(info.param.what); });

}  // namespace
