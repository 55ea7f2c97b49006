// The stack protector's guard in Dotfold.exe (stack_guard.cc).
#ifndef DOTFOLD_PLATFORM_WINDOWS_STACK_GUARD_H
#define DOTFOLD_PLATFORM_WINDOWS_STACK_GUARD_H

// Gives __stack_chk_guard its value for this run. Called once, first thing in
// main, while no protected function is on the stack: a protected function that
// is running when the guard changes would find its copy wrong on return. The
// caller must itself be unprotected (no_stack_protector).
void SeedStackGuard();

#endif  // DOTFOLD_PLATFORM_WINDOWS_STACK_GUARD_H
