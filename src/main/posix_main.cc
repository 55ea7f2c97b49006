// The native dotfold's entry point: main starts the POSIX terminal layer
// beneath the tool and hands the run to the tool.
#include "app/app.h"
#include "platform/posix/services.h"

int main(int argc, char** argv) {
  PosixStartLayer(argc, argv);
  DotfoldNativeProcess(argc, argv);
}
