// The fake console: a tiny in-memory Windows console beneath the tool in tests.
//
// One world per test: a screen buffer of W x H cells with a cursor and modes, a
// console input queue, streams (files or pipes that keep every byte), standard
// handles that can be any of these or closed or invalid, start-up information,
// files with version data, the last-error value, a heap that counts its blocks,
// the version library the tool loads at run time (and one planted beside the
// executable), and faults to inject (FailCall: a call that returns BOOL, or
// HeapAlloc, fails from its Nth time, once or from then on, with an error).
// Every call the tool makes is written to the journal.
#ifndef DOTFOLD_TESTS_FAKE_FAKE_CONSOLE_H
#define DOTFOLD_TESTS_FAKE_FAKE_CONSOLE_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace fake {

struct Screen {
  int width = 80;
  int height = 25;
  std::vector<CHAR_INFO> cells;  // row by row
  COORD cursor{0, 0};
  WORD attributes = 0x07;  // the console's current colours
  DWORD mode = 0;
  CONSOLE_CURSOR_INFO cursorInfo{25, TRUE};
};

struct InputQueue {
  DWORD mode = 0x1F7;
  std::vector<INPUT_RECORD> records;
};

struct Stream {
  std::string bytes;                // everything written so far
  std::vector<std::string> writes;  // one entry per WriteFile that wrote
  bool failedWriteReturnsTrue = false;  // a quirky driver: a failing write's error set but TRUE returned
  DWORD shortBy = 0;                // every write leaves this many bytes unwritten
  int attempts = 0;                 // WriteFile calls on this stream
};

struct VersionFile {
  bool hasResource = true;  // false: size 0, ERROR_RESOURCE_TYPE_NOT_FOUND
  bool hasRoot = true;      // VerQueryValueA finds no root block
  UINT rootLength = sizeof(VS_FIXEDFILEINFO);
  DWORD extraBytes = 64;    // the block's size beyond the fixed info
  VS_FIXEDFILEINFO info{};
};

// version.dll as LoadLibraryExA finds it. The system's own answers with the
// fake's version calls; one planted in the executable's folder is what a
// search of that folder finds first, and it exports nothing.
struct VersionLibrary {
  bool missing = false;              // not in the system folder: LoadLibraryExA fails
  std::set<std::string> lacks;       // calls its GetProcAddress does not find
  bool plantedBesideExe = false;     // a version.dll in the executable's folder
  int loads = 0;                     // the system library's loads not yet freed
  bool plantedLoaded = false;        // the planted one was ever loaded (its code ran)
};

// A call that fails: the call named `call`, from its Nth time in the run
// (counting from 1), that once or from then on, with `error` for GetLastError
// (HeapAlloc returns no block and sets none). Set with FailCall.
enum class Times { Once, On };
struct Fault {
  std::string call;
  int nth = 1;
  Times times = Times::Once;
  DWORD error = 0;
};

struct Call {
  std::string name;
  std::string handle;  // "screen", "input", "stream1", "null", "invalid", or ""
  std::string detail;
  std::string Line() const;  // "name handle detail", single-spaced
};

struct World {
  Screen screen;
  InputQueue input;
  std::vector<Stream> streams;  // handle "streamN" is streams[N - 1]
  HANDLE stdIn = nullptr, stdOut = nullptr, stdErr = nullptr;
  std::vector<char> commandLine;  // with its NUL
  STARTUPINFOA startup{};
  std::string moduleName = "C:\\Tools\\Dotfold.exe";
  std::map<std::string, VersionFile> versionFiles;
  VersionLibrary versionLibrary;
  DWORD lastError = 0;
  UINT errorMode = 0;
  PHANDLER_ROUTINE ctrlHandler = nullptr;
  std::vector<Call> journal;
  std::vector<Fault> faults;
  std::map<std::string, int> calls;  // each call's count so far, by name
  std::set<void*> heapBlocks;
};

World& W();

// A new world: a W x H console screen (blank cells in attribute 0x07, cursor at
// 0,0), standard input the console input, standard output and error the screen,
// the tool's own executable with the project's version (DOTFOLD_VERSION_PARTS,
// from the build). Releases the previous world's heap blocks.
void Reset(int width = 80, int height = 25);

// The call named `call` fails from its nth time: once, or from then on.
void FailCall(const std::string& call, int nth, Times times, DWORD error);

HANDLE ScreenHandle();
HANDLE InputHandle();
HANDLE InvalidHandle();
HANDLE AddStream();  // a new stream; its handle
Stream& StreamOf(HANDLE handle);

void SetCommandLine(const std::string& commandLine);
VS_FIXEDFILEINFO FixedInfo(WORD a, WORD b, WORD c, WORD d);

// Runs the function; returns -1 when it returned, or the code it gave
// ExitProcess. ExitProcess jumps straight back here (longjmp) over every frame
// in between without running a destructor, so the function and all it calls
// may hold only objects that need none: the tool's own code and plain values
// (a TextView of a constant, never a std::string).
int Catch(void (*run)());

// The screen as text: one string per row, trailing blanks cut.
std::vector<std::string> ScreenRows();
// The rows that hold anything but blanks, from the first such row to the last.
std::vector<std::string> ScreenText();
CHAR_INFO CellAt(int x, int y);
void FillScreen(char ch, WORD attributes);

// The journal as lines, and counts of calls by name.
std::vector<std::string> JournalLines();
int Count(const std::string& name);

// Key presses typed into the input queue, as text (releases must pair them).
std::string TypedText();

}  // namespace fake

#endif  // DOTFOLD_TESTS_FAKE_FAKE_CONSOLE_H
