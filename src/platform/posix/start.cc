// The layer's start, run by main before the tool: the arguments kept, the
// standard descriptors taken, the signals set up. The relocated data is
// write-protected before main, by the process entry of the musl executable
// (src/main/static_entry.c) or by the C library's own start (glibc's
// static-pie start, a dynamic loader).
//
// Why a run costs so little. A run of the tool is short, so what the kernel
// does for it at start and at exit is most of its time: every system call,
// every page touched and every relocation counts. The static executable is
// linked with its read-only data and its version resource in the page of its
// headers (cmake/read-only-first.ld), so a run touches no further read-only
// page; on x86-64 it holds no address that needs relocating, so its start
// relocates nothing and write-protects nothing (src/main/static_entry.c).
// Tables of names are arrays of characters, not of pointers (sys.cc), so that
// no relocation writes them at start. Each standard descriptor is asked one
// question, TIOCGWINSZ, which tells a terminal and its window size
// at once (descriptors.cc); the window is asked again only after SIGWINCH
// (window.cc). Without a terminal the signals are set up by one sigprocmask;
// with one, by one sigaction per claimed signal, which also tells a signal the
// parent ignored (signals.cc). The command line is argv itself where no
// argument needs quotes, with no copy (command_line.cc); the executable's path
// is the name execve was given when that is a full one, with no readlink
// (process.cc).
// The heap is an arena in static storage (memory.cc), so an ordinary run makes
// no system call for memory; it and the terminal's gathered output (stream.cc)
// lie behind every other variable (late_storage.h), so a short run writes one
// page of variables, and what the console draws goes out in one write.
#include "platform/posix/services.h"

void PosixStartLayer(int argc, char** argv) {
  PosixRecordArguments(argc, argv);
  PosixTakeStandardFds();
  PosixClaimSignals();
}

