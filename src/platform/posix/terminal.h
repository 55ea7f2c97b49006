// The terminal floor of the POSIX terminal layer: what a terminal shows of a
// console screen and how keys get into its input queue, on the ground floor.
// It never reads from the terminal, never asks it anything, and changes its
// settings only for the instant that typing.cc pushes keys.
//   window.cc  the window size, the console's buffer size
//   cp437.cc   the glyph of each cell byte
//   stream.cc  the cells as a stream at the terminal's cursor, and the
//              console's cursor followed in memory
//   typing.cc  keys pushed into the input queue
#ifndef DOTFOLD_PLATFORM_POSIX_TERMINAL_H
#define DOTFOLD_PLATFORM_POSIX_TERMINAL_H

#include "platform/posix/ground.h"

// --- The window (window.cc) --------------------------------------------------

bool PosixWindowSize(int fd, COORD* size);     // as last asked (at start, first)
bool PosixWindowSizeNow(int fd, COORD* size);  // asked again after SIGWINCH
void PosixWindowChanged();                     // from the SIGWINCH handler

// --- Glyphs (cp437.cc) -------------------------------------------------------

// The UTF-8 form of the glyph that the console shows for the byte.
uint32_t PosixGlyphUtf8(uint8_t byte, char utf8[3]);

// --- The stream (stream.cc) --------------------------------------------------
// The first terminal descriptor that one of these calls names is the one
// drawn on.

// The console's cursor: (0, 0) at first, then wherever the calls moved it.
COORD PosixStreamCursor(int fd);
void PosixStreamPlace(int fd, SHORT x, SHORT y);
// One scroll of the whole buffer: the rows move up, the cursor keeps its row.
void PosixStreamScrolled(int fd);
// Cells of buffer row y from column x: their glyphs, where the stream reaches
// that cell; the cells that lie behind what was sent already are lost.
void PosixStreamCells(int fd, int x, int y, const CHAR_INFO* cells, int count);
// Before other output reaches terminal fd: when it is the one drawn on, the
// line ends and blanks up to the console's cursor; then everything gathered
// goes out. -1 names the terminal drawn on.
void PosixStreamFlush(int fd);
// Bytes that WriteFile sent to terminal fd: the console's cursor follows them.
void PosixStreamFollow(int fd, const char* bytes, size_t count);

// --- Typing (typing.cc) ------------------------------------------------------

// Pushes the bytes into the input queue of terminal fd as though typed: one
// run at a time on a terminal, every signal held, echo off and the special
// characters that the bytes hold disabled meanwhile. False with *error set,
// and nothing typed or changed, when fd is not the slave side of the
// controlling terminal, another process group holds its foreground, the
// kernel refuses, or another run kept the terminal for the whole wait
// (ERROR_LOCK_VIOLATION). False too when the kernel refused a push part-way
// (what went before it stays typed) or refused to put the settings back.
bool PosixTypeKeys(int fd, const char* keys, size_t count, DWORD* error);

#endif  // DOTFOLD_PLATFORM_POSIX_TERMINAL_H
