// The pty harness: a child on a pseudo-terminal and a small screen behind it.
#include "pty_session.h"

#include "pty_open.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace e2e {

namespace {

// Runs a child on a pseudo-terminal and interprets its output into a grid of cells, so a test can
// check the screen as well as the raw bytes. Start forks the child; Pump reads the master, hands
// the bytes through Feed to Byte, which draws glyphs or carries out escape sequences, and notices
// the child's exit. WaitExit, PumpUntil and WaitForBlockedWriter call Pump repeatedly. The parent
// keeps its own slave descriptor, so settings and unread input can still be examined after the
// child has ended, until Close.
long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// One row goes and one comes, so the row count stays equal to height, which indexing by y relies
// on.
void Scroll(Screen* s) {
  s->cells.erase(s->cells.begin());
  s->cells.emplace_back(s->width, Cell());
}

// The column is kept; only a carriage return goes back to column 0.
void LineFeed(Screen* s) {
  if (s->y + 1 < s->height) {
    ++s->y;
  } else {
    Scroll(s);
  }
}

// A glyph in the last column leaves the cursor there with wrapPending set, and the next glyph
// wraps first. At width 80 the 80th glyph lands at x 79 and the 81st at x 0 one row down, so a
// exactly full bottom row does not scroll by itself.
void Put(Screen* s, const std::string& glyph) {
  if (s->wrapPending) {
    s->wrapPending = false;
    s->x = 0;
    LineFeed(s);
  }
  Cell& cell = s->cells[s->y][s->x];
  cell.glyph = glyph;
  cell.fore = s->fore;
  cell.back = s->back;
  if (s->x + 1 < s->width) {
    ++s->x;
  } else {
    s->wrapPending = true;
  }
}

// An empty parameter becomes 0 and the last one is pushed after the loop, so the result has at
// least one element and Csi may read p[0]. "1;;5" gives 1, 0, 5; the '?' of "?25" is skipped.
std::vector<int> Params(const std::string& body) {
  std::vector<int> params;
  std::string number;
  for (char c : body) {
    if (c == ';') {
      params.push_back(number.empty() ? 0 : atoi(number.c_str()));
      number.clear();
    } else if (c >= '0' && c <= '9') {
      number += c;
    }
  }
  params.push_back(number.empty() ? 0 : atoi(number.c_str()));
  return params;
}

// Colours are stored as their SGR codes, with -1 for the default. Codes apply in order, so "0;31"
// first resets both and then sets fore to 31.
void Sgr(Screen* s, const std::vector<int>& params) {
  for (int p : params) {
    if (p == 0) {
      s->fore = s->back = -1;
    } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
      s->fore = p;
    } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
      s->back = p;
    } else if (p == 39) {
      s->fore = -1;
    } else if (p == 49) {
      s->back = -1;
    }
  }
}

// Clears from inclusive to exclusive; the cleared cells take the current background, not the
// default one.
void EraseCells(Screen* s, int y, int from, int to) {
  for (int x = from; x < to && x < s->width; ++x) {
    s->cells[y][x] = Cell();
    s->cells[y][x].back = s->back;
  }
}

void Csi(Screen* s, const std::string& body, char final) {
  bool isPrivate = !body.empty() && body[0] == '?';
  std::vector<int> p = Params(body);
  int first = p[0];
  switch (final) {
    case 'H':
    case 'f': {
      // Positions in the sequence count from 1, and a missing or zero one means 1. "5;10" gives y
      // 4, x 9; on 80 x 25, "99;99" stops at y 24, x 79.
      int row = first ? first : 1, column = p.size() > 1 && p[1] ? p[1] : 1;
      s->y = std::min(row, s->height) - 1;
      s->x = std::min(column, s->width) - 1;
      s->wrapPending = false;
      break;
    }
    case 'A': s->y = std::max(0, s->y - std::max(1, first)); s->wrapPending = false; break;
    case 'B': s->y = std::min(s->height - 1, s->y + std::max(1, first)); s->wrapPending = false; break;
    case 'C': s->x = std::min(s->width - 1, s->x + std::max(1, first)); s->wrapPending = false; break;
    case 'D': s->x = std::max(0, s->x - std::max(1, first)); s->wrapPending = false; break;
    case 'G': s->x = std::min(s->width, std::max(1, first)) - 1; s->wrapPending = false; break;
    case 'K':
      if (first == 0) EraseCells(s, s->y, s->x, s->width);
      // The cursor's own cell is erased too, hence the + 1.
      if (first == 1) EraseCells(s, s->y, 0, s->x + 1);
      if (first == 2) EraseCells(s, s->y, 0, s->width);
      break;
    case 'J':
      if (first == 0) {
        EraseCells(s, s->y, s->x, s->width);
        for (int y = s->y + 1; y < s->height; ++y) EraseCells(s, y, 0, s->width);
      } else if (first == 2 || first == 3) {
        for (int y = 0; y < s->height; ++y) EraseCells(s, y, 0, s->width);
      }
      break;
    case 'm': Sgr(s, p); break;
    case 'h':
    case 'l':
      if (isPrivate && first == 25) s->cursorVisible = final == 'h';
      break;
    default: break;
  }
}

// A partial escape sequence or UTF-8 character is kept in the screen between calls, so one split
// across two reads is still understood.
void Byte(Screen* s, char c) {
  unsigned char u = (unsigned char)c;
  if (!s->sequence.empty()) {
    s->sequence += c;
    const std::string& q = s->sequence;
    if (q.size() == 2 && q[1] != '[') {
      if (c == '7') {
        s->savedX = s->x, s->savedY = s->y, s->savedFore = s->fore, s->savedBack = s->back;
      } else if (c == '8') {
        s->x = s->savedX, s->y = s->savedY, s->fore = s->savedFore, s->back = s->savedBack;
        s->wrapPending = false;
      } else if (c == 'D') {
        LineFeed(s);
      } else if (c == ']' || c == '(' || c == ')') {
        return;  // an OSC or a charset: wait for its end
      }
      s->sequence.clear();
      return;
    }
    if (q[1] == ']') {  // OSC, ends with BEL or ST
      if (c == '\a' || (q.size() > 2 && q[q.size() - 2] == '\x1b' && c == '\\')) s->sequence.clear();
      return;
    }
    // The third byte names the charset; it is swallowed here so that it is not drawn.
    if (q[1] == '(' || q[1] == ')') {
      s->sequence.clear();
      return;
    }
    // The size test matters because '[' itself lies in the range of final bytes. For ESC [ 2 J the
    // body passed on is "2" and the final byte 'J'.
    if (q.size() > 2 && u >= 0x40 && u <= 0x7E) {
      Csi(s, q.substr(2, q.size() - 3), c);
      s->sequence.clear();
    }
    return;
  }
  if (!s->utf8.empty() || u >= 0x80) {
    s->utf8 += c;
    unsigned char lead = (unsigned char)s->utf8[0];
    // The lead byte tells the length: 0xE2 waits for three bytes. The whole character then takes
    // one cell, whatever its display width.
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (s->utf8.size() >= need) {
      Put(s, s->utf8);
      s->utf8.clear();
    }
    return;
  }
  switch (c) {
    case '\x1b': s->sequence = "\x1b"; ++s->escapes; break;
    case '\r': s->x = 0; s->wrapPending = false; break;
    case '\n': LineFeed(s); s->wrapPending = false; break;
    case '\b': if (s->x > 0) --s->x; s->wrapPending = false; break;
    // Tab stops are every 8 columns: x 3 goes to 8 and x 8 to 16, but not past the last column. No
    // cell is changed.
    case '\t': s->x = std::min(s->width - 1, (s->x / 8 + 1) * 8); break;
    case '\a': break;
    default:
      if (u >= 0x20) Put(s, std::string(1, c));
      break;
  }
}

int OpenStream(Stream stream, const std::string& path) {
  switch (stream) {
    case Stream::File: return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    case Stream::DevFull: return open("/dev/full", O_WRONLY);
    case Stream::DevNull: return open("/dev/null", O_RDWR);
    case Stream::ClosedPipe: {
      int ends[2];
      if (pipe(ends) != 0) return -1;
      // With no reader left, a write to the other end raises SIGPIPE or fails with EPIPE.
      close(ends[0]);
      return ends[1];
    }
    default: return -1;
  }
}

// In the child: the descriptor fd becomes the stream (or stays the terminal).
void SetUpStream(int fd, Stream stream, const std::string& path) {
  if (stream == Stream::Terminal) return;
  if (stream == Stream::Closed) {
    close(fd);
    return;
  }
  int opened = OpenStream(stream, path);
  // A code apart from the 127 of a failed execv, so the two can be told apart.
  if (opened < 0) _exit(120);
  dup2(opened, fd);
  // If standard input was closed, opening the file for standard output returns 0; closing that
  // spare keeps standard input closed.
  if (opened != fd) close(opened);
}

}  // namespace

// Colours, saved cursor, received bytes and the escape count are left as they were.
void ResetScreen(Screen* screen, int width, int height) {
  screen->width = width;
  screen->height = height;
  screen->cells.assign(height, std::vector<Cell>(width, Cell()));
  screen->x = screen->y = 0;
  screen->wrapPending = false;
  screen->sequence.clear();
  screen->utf8.clear();
}

void Feed(Screen* screen, const std::string& bytes) {
  screen->received += bytes;
  for (char c : bytes) Byte(screen, c);
}

// Blanks are cut by cell, not by byte, and go even when they carry a colour.
std::string RowText(const Screen& screen, int y) {
  std::vector<std::string> glyphs;
  for (const Cell& cell : screen.cells[y]) glyphs.push_back(cell.glyph);
  while (!glyphs.empty() && glyphs.back() == " ") glyphs.pop_back();
  std::string text;
  for (const std::string& g : glyphs) text += g;
  return text;
}

// Only empty rows at the bottom are dropped, so an index in the result is still the row's y.
std::vector<std::string> ScreenLines(const Screen& screen) {
  std::vector<std::string> lines;
  for (int y = 0; y < screen.height; ++y) lines.push_back(RowText(screen, y));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// O_NOCTTY keeps the test process from taking the terminal as its own. On failure neither
// descriptor stays open.
bool OpenPty(Pty* pty, int columns, int rows) {
  char path[128];
  if (PtyOpen(columns, rows, &pty->master, path, sizeof path) != 0) return false;
  pty->slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->slave < 0) {
    close(pty->master);
    pty->master = -1;
    return false;
  }
  pty->path = path;
  return true;
}

// True means only that the fork succeeded; a failed execv shows up later as exit status 127. When
// body is given, it runs in the child and argv is not used.
bool Start(Session* session, const std::vector<std::string>& argv, const Launch& launch,
           const std::function<int()>& body) {
  Pty pty;
  if (!OpenPty(&pty, launch.columns, launch.rows)) return false;
  session->master = pty.master;
  session->slave = pty.slave;
  // Taken before the child can change anything; Finish compares against it.
  tcgetattr(session->slave, &session->before);
  ResetScreen(&session->screen, launch.columns, launch.rows);
  session->screen.x = launch.startX;
  session->screen.y = launch.startY;
  // Paused before the fork, so that even the child's first write to the terminal is held.
  if (launch.outputPaused) tcflow(session->slave, TCOOFF);
  // Text still buffered in stdio would be copied by fork and could be written twice.
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only a session leader without a controlling terminal can take one. It also makes the session
    // id equal to the child's pid, which WaitForBlockedWriter looks for.
    setsid();
    ioctl(session->slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(session->slave, fd);
    close(session->master);
    close(session->slave);
    SetUpStream(0, launch.in, "");
    SetUpStream(1, launch.out, launch.outPath);
    SetUpStream(2, launch.err, launch.errPath);
    // An ignored SIGPIPE would survive execv, so the default is put back.
    signal(SIGPIPE, SIG_DFL);
    if (launch.term.empty()) {
      unsetenv("TERM");
    } else {
      setenv("TERM", launch.term.c_str(), 1);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    if (body) _exit(body());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  session->child = child;
  session->exited = false;
  return true;
}

void Pump(Session* session, int ms) {
  long long deadline = NowMs() + ms;
  for (;;) {
    long long left = deadline - NowMs();
    struct pollfd wait = {session->master, POLLIN, 0};
    // Waits of at most 10 ms let a silent child's exit be noticed soon. Output that is ready is
    // read even past the deadline, so a call with 0 ms still takes in what is waiting.
    int ready = poll(&wait, 1, (int)std::max(0LL, std::min(left, 10LL)));
    if (ready > 0 && (wait.revents & POLLIN)) {
      char bytes[4096];
      ssize_t got = read(session->master, bytes, sizeof bytes);
      if (got > 0) {
        std::string output(bytes, (size_t)got);
        Feed(&session->screen, output);
        Unprompted& own = session->unprompted;
        // Typed once, right after the first output; sent guards against repeating it.
        if (!own.sent && !own.bytes.empty()) {
          own.sent = true;
          Type(session, own.bytes);
        }
        if (session->onOutput) session->onOutput(output);
        continue;
      }
    }
    // Once reaped, the child must not be waited for again, so exited is checked first.
    if (!session->exited && waitpid(session->child, &session->status, WNOHANG) == session->child) {
      session->exited = true;
      // min can only bring the deadline closer, never extend the caller's time.
      deadline = std::min(deadline, NowMs() + 50);  // drain what is left
    }
    if (NowMs() >= deadline) return;
  }
}

// False means the time ran out and the child was killed and reaped; status then holds that signal.
bool WaitExit(Session* session, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  while (!session->exited && NowMs() < deadline) Pump(session, 20);
  if (!session->exited) {
    kill(session->child, SIGKILL);
    waitpid(session->child, &session->status, 0);
    session->exited = true;
    return false;
  }
  Pump(session, 30);
  return true;
}

// Bytes written to the master reach the child as keystrokes, through the terminal's input
// processing.
void Type(Session* session, const std::string& bytes) {
  if (write(session->master, bytes.data(), bytes.size()) < 0) {
  }
}

// The predicate is tested before each read and once more after the deadline, so what the last Pump
// brought still counts.
bool PumpUntil(Session* session, int timeoutMs, const std::function<bool()>& predicate) {
  long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (predicate()) return true;
    Pump(session, 20);
  }
  return predicate();
}

void PauseOutput(Session* session) { tcflow(session->slave, TCOOFF); }

void ResumeOutput(Session* session) { tcflow(session->slave, TCOON); }

char ProcessState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold ')', so the last one ends it; the
  // state follows after one space. A process that is gone reads as empty and gives 0.
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// In canonical mode FIONREAD counts only finished lines, so the typed bytes need their line end.
bool WaitForTypedLine(Session* session, int timeoutMs) {
  return PumpUntil(session, timeoutMs, [session] {
    int waiting = 0;
    return ioctl(session->slave, FIONREAD, &waiting) == 0 && waiting > 0;
  });
}

namespace {

// The session and the system call a process waits in, from /proc.
bool ProcessFacts(pid_t pid, std::string* name, long* session, long* call) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  *name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  long ppid = 0, group = 0;
  rest >> state >> ppid >> group >> *session;
  // The file starts with the call's number while the process is blocked in one; other content,
  // such as "running", gives -1.
  std::string syscall = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
  *call = syscall.empty() || !isdigit((unsigned char)syscall[0]) ? -1 : atol(syscall.c_str());
  return !rest.fail();
}

}  // namespace

// Matches by session, so a descendant of the child is found too, provided it has not started its
// own session. Linux cuts process names to 15 characters, so a longer name finds nothing. Returns
// -1 on timeout.
pid_t WaitForBlockedWriter(Session* session, const std::string& name, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (struct dirent* entry = readdir(proc)) {
      if (!isdigit((unsigned char)entry->d_name[0])) continue;
      pid_t pid = (pid_t)atol(entry->d_name);
      std::string comm;
      long sid = 0, call = -1;
      if (ProcessFacts(pid, &comm, &sid, &call) && sid == session->child && comm == name && call == SYS_write) {
        found = pid;
      }
    }
    closedir(proc);
    if (found > 0) return found;
    Pump(session, 10);
  }
  return -1;
}

// Collects input the child left unread. Without ICANON even an unfinished line can be read, and
// with VMIN and VTIME 0 a read returns at once. Once bytes have come, the first quiet 20 ms ends
// the wait.
std::string PendingInput(Session* session, int waitMs) {
  std::string bytes;
  struct termios raw, kept;
  tcgetattr(session->slave, &kept);
  raw = kept;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(session->slave, TCSANOW, &raw);
  long long deadline = NowMs() + waitMs;
  while (NowMs() < deadline) {
    struct pollfd wait = {session->slave, POLLIN, 0};
    if (poll(&wait, 1, 20) > 0) {
      char chunk[256];
      ssize_t got = read(session->slave, chunk, sizeof chunk);
      if (got > 0) bytes.append(chunk, (size_t)got);
    } else if (!bytes.empty()) {
      break;
    }
  }
  tcsetattr(session->slave, TCSANOW, &kept);
  return bytes;
}

// May be called again: exited and the -1 descriptors make the second call do nothing.
void Close(Session* session) {
  if (session->child > 0 && !session->exited) {
    kill(session->child, SIGKILL);
    waitpid(session->child, &session->status, 0);
    session->exited = true;
  }
  if (session->master >= 0) close(session->master);
  if (session->slave >= 0) close(session->slave);
  session->master = session->slave = -1;
}

Ending Finish(Session* session, int timeoutMs, int pendingMs) {
  Ending ending;
  ending.ended = WaitExit(session, timeoutMs);
  struct termios after;
  // Compared before PendingInput, which switches the settings for a while, and before Close, which
  // gives up the slave.
  ending.sameSettings = tcgetattr(session->slave, &after) == 0 && SameSettings(session->before, after);
  if (pendingMs > 0) ending.pending = PendingInput(session, pendingMs);
  ending.status = session->status;
  Close(session);
  return ending;
}

// Line speeds are not part of the comparison.
bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A file that cannot be opened gives an empty string, which the /proc readers above take as a
// vanished process.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The process id keeps test programs running side by side apart; the same name in one process
// gives the same path.
std::string TempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/dotfold-e2e-" + std::to_string(getpid()) + "-" + name;
}

// mkdtemp replaces the X's in place, so it needs a writable buffer with its NUL. If it fails, path
// is not set, and the destructor removes nothing.
TempFolder::TempFolder(const std::string& name) {
  std::string pattern = "/tmp/dotfold-" + name + "-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back(0);
  if (mkdtemp(dir.data()) != nullptr) path = dir.data();
}

TempFolder::~TempFolder() {
  std::string command = "rm -rf '" + path + "'";
  if (!path.empty() && system(command.c_str()) != 0) {
  }
}

// Different inputs can give the same name: "a-b" and "ab" both become "ab".
std::string TestName(const std::string& what) {
  std::string name;
  for (char ch : what) {
    if (isalnum((unsigned char)ch)) name += ch;
  }
  return name;
}

}  // namespace e2e
