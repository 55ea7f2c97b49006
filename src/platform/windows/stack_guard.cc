// The stack protector's guard and its failure, on kernel32 alone.
//
// With -fstack-protector-strong, GCC's code for Windows copies the global
// __stack_chk_guard into the frame of every function with an array or a local
// whose address is taken, and on return calls __stack_chk_fail when the copy
// no longer matches. GCC's libssp defines both, but seeds the guard with
// CryptGenRandom, which would add advapi32.dll to the DLLs that Dotfold.exe
// imports. They are defined here instead, and the link never asks for libssp
// (the flag is a compile option only).
//
// Emulates: the guard and the failure call that GCC's code expects. The guard
// is seeded the way the cookie of Microsoft's compilers is: the system time
// (a FILETIME in 100 ns steps), the process and thread ids, the tick count,
// the performance counter and the address of a local variable (the stack is
// placed at random), with the address of the guard itself (the image is placed
// at random) added; the whole is stirred so that every bit of it depends on
// every source. Its lowest byte, the first in memory, is always zero: a string
// copied past the end of an array stops at its own first zero byte, so it
// cannot write the guard and go on beyond it, and a string read that runs past
// an array stops before the rest of the guard. It is never zero as a whole. A
// mismatch ends the process at once with STATUS_STACK_BUFFER_OVERRUN: the
// fail-fast interrupt (int 0x29, as __fastfail raises it, with
// FAST_FAIL_STACK_COOKIE_CHECK_FAILURE), which runs no exception handler,
// filter or exit routine of the process; where Windows offers no fail-fast
// (before Windows 8) or it returns, TerminateProcess on the process itself.
// Cannot: draw the guard from a cryptographic source (kernel32 has none): one
// who can see the run's time, ids and stack closely enough can narrow it down,
// as with Microsoft's cookie. Protect what runs before main seeds the guard:
// the C run time's start-up is not compiled with the protector, and the tool
// has no static constructors, but one added later would be checked against
// the unseeded value.
#include <stdint.h>

#include "platform/win32.h"
#include "platform/windows/stack_guard.h"

namespace {

// Until main seeds it; a zero lowest byte and never zero, as the seeded ones.
const uint64_t kUnseededGuard = 0x2f8f9a3c51e6d700u;

// A bijective stir (the finaliser of SplitMix64): each output bit depends on
// every input bit, so the volatile low bits of the counters reach all of it.
uint64_t Stir(uint64_t value) {
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9u;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebu;
  value ^= value >> 31;
  return value;
}

}  // namespace

extern "C" {

uint64_t __stack_chk_guard = kUnseededGuard;

// Not protected: it runs when the guard has already failed.
__attribute__((noreturn, no_stack_protector)) void __stack_chk_fail() {
  if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  for (;;) {
  }
}

}  // extern "C"

// Not protected, and never inlined into a function that is: its own frame
// would be checked against the guard it has just changed.
__attribute__((noinline, no_stack_protector)) void SeedStackGuard() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint64_t seed = (uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime;
  seed ^= (uint64_t)GetCurrentProcessId() << 32 | GetCurrentThreadId();
  seed ^= (uint64_t)GetTickCount64() << 40;
  seed ^= (uint64_t)counter.QuadPart ^ (uint64_t)counter.LowPart << 32;
  seed ^= (uint64_t)(uintptr_t)&now;
  seed = Stir(seed ^ Stir((uint64_t)(uintptr_t)&__stack_chk_guard));
  uint64_t guard = seed & ~(uint64_t)0xff;
  if (guard == 0) guard = kUnseededGuard;
  __stack_chk_guard = guard;
}
