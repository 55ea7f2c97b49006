// A pseudo-terminal with just enough of a terminal behind it to run the native
// dotfold (or a piece of the POSIX layer) end to end.
//
// The screen understands what the layer and a shell send: printable UTF-8,
// CR, LF, BS, TAB, ESC 7 / ESC 8, ESC D, and the CSI sequences for cursor
// moves, erasing, SGR colours and cursor visibility. It keeps each cell's
// glyph and colours and counts the ESC bytes it receives. It answers nothing,
// but it can send bytes of its own unprompted, as a real terminal may (a late
// answer to some other program's question, a key). It is no full VT emulator:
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
  int escapes = 0;  // ESC bytes received: 0 for a plain stream
  std::string received;  // every byte the terminal was sent
  // Parser state.
  std::string sequence;
  std::string utf8;
};

void ResetScreen(Screen* screen, int width, int height);
// Feeds terminal output to the screen.
void Feed(Screen* screen, const std::string& bytes);
// Row y as text, trailing blanks removed.
std::string RowText(const Screen& screen, int y);
// All rows, trailing blank rows removed.
std::vector<std::string> ScreenLines(const Screen& screen);

// A new pseudo-terminal of columns x rows: its master end, its slave end (kept
// open by the caller, so that the terminal outlives what runs on it) and the
// slave's path. False when none can be opened. Every pty of the tests and the
// package checks comes from here.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
};
bool OpenPty(Pty* pty, int columns, int rows);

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
  // The terminal's output stopped before the child starts, as Ctrl+S stops
  // it (but at once, with tcflow): a program that writes waits in write(2).
  bool outputPaused = false;
};

// Sends these bytes as the terminal's own, once the child's output first
// arrives (the moment a terminal that answers a question would answer).
struct Unprompted {
  std::string bytes;
  bool sent = false;
};

struct Session {
  int master = -1;
  int slave = -1;  // kept open by the test so the terminal outlives the child
  pid_t child = -1;
  bool exited = false;
  int status = 0;
  Screen screen;
  struct termios before;  // the terminal's settings before the child started
  Unprompted unprompted;
  // Called with the pumped output as it arrives (e.g. to signal the child).
  std::function<void(const std::string&)> onOutput;
};

// Starts argv in a new pty session of the launch's size; or, with argv empty, runs body in
// a forked child instead (the child ends with body's result as exit code).
bool Start(Session* session, const std::vector<std::string>& argv, const Launch& launch,
           const std::function<int()>& body = nullptr);
// Reads terminal output for up to ms milliseconds, or until the child has
// exited and its output is drained.
void Pump(Session* session, int ms);
// Pumps until the child exits or timeoutMs passes (then kills it); true if it exited.
bool WaitExit(Session* session, int timeoutMs);
// Types bytes into the terminal, as the user would.
void Type(Session* session, const std::string& bytes);
// Pumps until predicate() holds or timeoutMs passes.
bool PumpUntil(Session* session, int timeoutMs, const std::function<bool()>& predicate);
// Stops the terminal's output now, as Ctrl+S does; starts it again (also
// after Launch::outputPaused).
void PauseOutput(Session* session);
void ResumeOutput(Session* session);
// The state letter of a process as /proc shows it ('T' for stopped), or 0.
char ProcessState(pid_t pid);
// Pumps until the terminal's line discipline holds a whole line of input
// (what was typed has been taken in, signal keys acted on), or timeoutMs.
bool WaitForTypedLine(Session* session, int timeoutMs);
// A process of the session named `name` (as /proc shows it) that waits in
// write(2), found within timeoutMs; -1 when there is none.
pid_t WaitForBlockedWriter(Session* session, const std::string& name, int timeoutMs);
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
// A folder of its own for a test's files (/tmp/dotfold-NAME-XXXXXX), removed
// with all it holds at the end however the test ends; path is empty when it
// could not be made.
struct TempFolder {
  std::string path;
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }
};
// A row's description as a test name: its letters and digits only.
std::string TestName(const std::string& what);

}  // namespace e2e

#endif  // DOTFOLD_TESTS_E2E_PTY_SESSION_H
