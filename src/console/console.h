// The two output channels: console texts drawn straight into the cells of the
// console screen buffer at its cursor, and the standard output byte stream.
#ifndef DOTFOLD_CONSOLE_CONSOLE_H
#define DOTFOLD_CONSOLE_CONSOLE_H

#include "platform/win32.h"
#include "text/text.h"

// Chooses ConsoleHandle and StdOutHandle and sets the console modes. Once, first.
void SetUpConsole();

// Takes standard output from the start-up information when the parent passed
// standard handles. Once, after SetUpConsole.
void AdoptStartupHandles();

// Draws the bytes as cells at the cursor, wrapping at the buffer width and
// scrolling at its bottom, and leaves the cursor behind them.
void ConsoleWrite(TextView text);

// Moves the cursor to column 0 of the next row, scrolling on the bottom row.
void ConsoleNewLine();

// Writes the bytes, then CR LF, to standard output: two writes.
void StdOutWriteLine(TextView text);

// Writes the bytes, then LF, to the process's standard output in one write, as
// Linux programs end their lines (the native --help and --version, which run
// before SetUpConsole). A failed write is dropped.
void StdOutWriteLinuxLine(TextView text);

// The channel state: the screen buffer that receives console texts, the target
// of standard output, and whether a console text filled the bottom row's last
// cell and the scroll for what follows is still to be made.
extern HANDLE ConsoleHandle;
extern HANDLE StdOutHandle;
extern bool PendingWrap;

// Puts the channel state back to its values before SetUpConsole (for the tests,
// which run many processes in one).
void ResetChannelState();

#endif  // DOTFOLD_CONSOLE_CONSOLE_H
