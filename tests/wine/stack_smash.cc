// A test program for the stack protector of Dotfold.exe, linked with the same
// src/platform/windows/stack_guard.cc and built with the same protector flag.
//
//   stack_smash.exe guard        prints the seeded guard: "guard <16 hex digits>"
//   stack_smash.exe smash N      writes N bytes into a local array of 16: prints
//                                "smashing", and whatever runs after the
//                                overrun prints more
//   stack_smash.exe run MODE...  starts itself with MODE..., waits, and prints
//                                "exit code <8 hex digits>": the child's whole
//                                exit code, which Wine's own exit status cuts
//                                to its low byte
//
// Everything is written with WriteFile, unbuffered, so that a line written
// before the process ends is never lost with a buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/win32.h"
#include "platform/windows/stack_guard.h"

extern "C" uint64_t __stack_chk_guard;

namespace {

void Say(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

// "<label> <digits hex digits>\r\n". Protected itself (an array), so a guard
// that changed while it ran would end the run here.
void SayHex(const char* label, uint64_t value, int digits) {
  char line[64];
  size_t at = strlen(label);
  memcpy(line, label, at);
  line[at++] = ' ';
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) line[at++] = "0123456789abcdef"[(value >> shift) & 15];
  memcpy(line + at, "\r\n", 3);
  Say(line);
}

// Writes length bytes into an array of 16; the length comes from the command
// line, so the compiler can neither see the overrun nor drop it.
__attribute__((noinline)) void Overrun(size_t length) {
  char bytes[16];
  memset(bytes, 'A', length);
  __asm__ volatile("" : : "r"(bytes) : "memory");
}

// What must never run once the guard has failed.
LONG WINAPI OnException(EXCEPTION_POINTERS*) {
  Say("exception handler ran\r\n");
  return EXCEPTION_CONTINUE_SEARCH;
}
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS*) {
  Say("unhandled exception filter ran\r\n");
  return EXCEPTION_CONTINUE_SEARCH;
}
void OnExit() { Say("exit routine ran\r\n"); }

int Smash(const char* length) {
  AddVectoredExceptionHandler(1, OnException);
  SetUnhandledExceptionFilter(OnUnhandled);
  atexit(OnExit);
  Say("smashing\r\n");
  Overrun(strtoul(length, NULL, 10));
  Say("returned from the overrun\r\n");
  return 0;
}

int Run(int count, char** words) {
  static char self[MAX_PATH], line[256];
  if (!GetModuleFileNameA(NULL, self, sizeof self)) return 125;
  strcpy(line, "stack_smash.exe");
  for (int i = 0; i < count; ++i) {
    if (strlen(line) + 1 + strlen(words[i]) >= sizeof line) return 125;
    strcat(line, " ");
    strcat(line, words[i]);
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(self, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) return 125;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code;
  if (!GetExitCodeProcess(process.hProcess, &code)) return 125;
  SayHex("exit code", code, 8);
  return 0;
}

}  // namespace

// As in Dotfold.exe: unprotected, and the guard seeded before anything else.
__attribute__((no_stack_protector)) int main(int argc, char** argv) {
  SeedStackGuard();
  if (argc == 2 && strcmp(argv[1], "guard") == 0) {
    SayHex("guard", __stack_chk_guard, 16);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "smash") == 0) return Smash(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "run") == 0) return Run(argc - 2, argv + 2);
  Say("usage: stack_smash.exe guard | smash LENGTH | run MODE...\r\n");
  return 2;
}
