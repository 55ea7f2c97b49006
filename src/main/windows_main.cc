// Dotfold.exe: the real Windows API is beneath the tool; main seeds the stack
// protector's guard and starts it.
#include "app/app.h"
#include "platform/windows/stack_guard.h"

// Unprotected, so that no frame on the stack holds a copy of the guard while
// it is seeded: beneath main only the C run time's start-up runs, which is not
// compiled with the protector.
__attribute__((no_stack_protector)) int main() {
  SeedStackGuard();
  DotfoldProcess();
}
