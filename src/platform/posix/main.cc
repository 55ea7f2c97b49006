// The native dotfold's entry point: the POSIX terminal layer beneath the tool.
//
// Emulates: a Windows process start, where the command line is one text the
// system keeps for the process; here it is built from argv on first request.
// Cannot: hand the tool the command line exactly as the user typed it; the
// shell has already split it, and quotes are put back only where needed.
#include "app/app.h"
#include "platform/posix/services.h"

// Sets up the layer and runs the tool, which never returns.
int main(int argc, char** argv) {
  PosixStartLayer(argc, argv);
  DotfoldProcess();
}
