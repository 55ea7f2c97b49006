// A pseudo-terminal with just enough of a terminal behind it to run the native
// dotfold (or a piece of the POSIX layer) end to end.
//
// The screen understands what the layer and a shell send: printable UTF-8,
// CR, LF, BS, TAB, ESC 7 / ESC 8, ESC D, and the CSI sequences for cursor
// moves, erasing, SGR colours, cursor visibility, the cursor report query and
// the primary device attributes query, which it answers (or, for a mute
// terminal, does not; or answers late). It keeps each cell's glyph and
// colours, and counts the queries. It is no full VT emulator:
// scroll regions, insert/delete, character sets and wide glyphs are absent.
#ifndef DOTFOLD_TESTS_E2E_PTY_SESSION_H
#define DOTFOLD_TESTS_E2E_PTY_SESSION_H

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct Cell {
  std::string glyph = " ";  // one code point in UTF-8
  int fore = -1;            // SGR colour number, -1 for the terminal's default
  int back = -1;
};

struct Screen {
  int width = 80;
  int height = 24;
  std::vector<std::vector<Cell>> cells;
  int x = 0, y = 0;
  bool wrapPending = false;
  int savedX = 0, savedY = 0, savedFore = -1, savedBack = -1;
  int fore = -1, back = -1;
  bool cursorVisible = true;
  bool answerQueries = true;     // cursor reports
  bool answerAttributes = true;  // primary device attributes (ESC[c)
  int replyDelayMs = 0;          // answers travel this long
  int cursorQueries = 0;
  int attributeQueries = 0;
  int escapes = 0;               // ESC bytes received: 0 for a plain stream
  std::string bytesBeforeReply;  // typed "by the user" just before each reply
  // Called on each cursor query before it is answered (e.g. to signal the tool).
  std::function<void()> onQuery;
  // Parser state.
  std::string sequence;
  std::string utf8;
};

void ResetScreen(Screen* screen, int width, int height);
// Feeds terminal output; what the terminal answers is appended to replies.
void Feed(Screen* screen, const std::string& bytes, std::string* replies);
// Row y as text, trailing blanks removed.
std::string RowText(const Screen& screen, int y);
// All rows, trailing blank rows removed.
std::vector<std::string> ScreenLines(const Screen& screen);

// How a child's standard descriptors are set up before it runs.
enum class Stream { Terminal, File, DevFull, ClosedPipe, Closed, DevNull };

struct Launch {
  Stream out = Stream::Terminal;
  Stream err = Stream::Terminal;
  Stream in = Stream::Terminal;
  std::string outPath;  // for Stream::File
  std::string errPath;
  int startX = 0, startY = 0;  // where the cursor stands when the child starts
  int columns = 80, rows = 24;  // the terminal's window size
  std::string term = "xterm";   // TERM for the child; empty: unset
};

struct Session {
  int master = -1;
  int slave = -1;  // kept open by the test so the terminal outlives the child
  pid_t child = -1;
  bool exited = false;
  int status = 0;
  Screen screen;
  struct termios before;  // the terminal's settings before the child started
  std::string delayed;    // answers still travelling
  long long delayedAt = 0;
};

// Starts argv in a new pty session of the launch's size; or, with argv empty, runs body in
// a forked child instead (the child ends with body's result as exit code).
bool Start(Session* session, const std::vector<std::string>& argv, const Launch& launch,
           const std::function<int()>& body = nullptr);
// Reads and answers terminal output for up to ms milliseconds, or until the
// child has exited and its output is drained.
void Pump(Session* session, int ms);
// Pumps until the child exits or timeoutMs passes (then kills it); true if it exited.
bool WaitExit(Session* session, int timeoutMs);
// Types bytes into the terminal, as the user would.
void Type(Session* session, const std::string& bytes);
// Pumps until predicate() holds or timeoutMs passes.
bool PumpUntil(Session* session, int timeoutMs, const std::function<bool()>& predicate);
// Bytes waiting in the terminal's input queue (read through the slave side).
std::string PendingInput(Session* session, int waitMs);
void Close(Session* session);

// How a child's run ended, and whether the terminal came back as it was.
struct Ending {
  bool ended = false;       // false: it was killed after the timeout
  int status = 0;           // as waitpid gives it
  bool sameSettings = false;
  std::string pending;      // what waits in the terminal's input queue
};
// Waits for the child, reads the terminal's settings and its input queue
// (for up to pendingMs), and closes the session.
Ending Finish(Session* session, int timeoutMs, int pendingMs = 0);

bool SameSettings(const struct termios& a, const struct termios& b);
std::string ReadFile(const std::string& path);
std::string TempPath(const std::string& name);
// A row's description as a test name: its letters and digits only.
std::string TestName(const std::string& what);

}  // namespace e2e

#endif  // DOTFOLD_TESTS_E2E_PTY_SESSION_H
