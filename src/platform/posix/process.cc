// Process services on POSIX: command line, start-up information, the
// executable's path, Sleep and ExitProcess; and the layer's start.
//
// Emulates: GetCommandLineA from argv, quoted so that the tool's own rules
// read every argument back as one argument, whatever it holds, and made in
// argv's own memory where nothing needs quotes (the process's argv, and so
// /proc/PID/cmdline, then reads as the one joined string);
// GetStartupInfoA of a process started with no standard handles passed;
// GetModuleFileNameA as the full path the process was started by;
// ExitProcess, which first sends what the console drew.
// Cannot: give back an argument's original quoting, or a double quote inside
// an argument that needs quotes (it becomes a single quote there, since the
// tool's rules have no way to write it); tell that the file at the path the
// process was started by was replaced while it runs (a package upgrade): the
// path then names the new file.
//
// At start the executable's relocated data (its PT_GNU_RELRO region: the GOT,
// the constructor tables, the dynamic section) is made read-only, as a dynamic
// loader does after relocating: musl's static-pie start relocates the image and
// leaves that region writable. Only whole pages inside the region are
// protected; where a loader already did it, doing it again changes nothing.
#include <elf.h>
#include <errno.h>
#include <link.h>
#include <sched.h>
#include <stdint.h>
#include <string.h>
#include <sys/auxv.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/services.h"

namespace {

int ArgumentCount = 0;
char** Arguments = NULL;
char* CommandLine = NULL;

// Sixteen bytes at a time, in the compiler's vector type (SSE2 on x86-64, NEON
// on AArch64), and what comparing two blocks gives: 0 or all ones a byte.
typedef unsigned char Block __attribute__((vector_size(16)));
typedef signed char BlockMask __attribute__((vector_size(16)));

bool SplitsAnArgument(unsigned char c) { return c <= 0x20 || c == '"'; }

// The bytes of the block that would split an argument, marked.
BlockMask SplittingBytes(Block block) {
  Block space, quote;
  memset(&space, ' ', sizeof space);
  memset(&quote, '"', sizeof quote);
  return BlockMask(block <= space) | BlockMask(block == quote);
}

// The sixteen bytes at `at`, wherever it points.
Block BlockAt(const char* at) {
  Block block;
  memcpy(&block, at, sizeof block);
  return block;
}

bool AnySet(BlockMask mask) {
  uint64_t halves[2];
  memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The tool reads an argument up to the next space, and a quoted one up to
// the next double quote; the program name up to its first byte of 0x20 or
// less. So an argument that is empty, or holds such a byte or a double quote,
// is enclosed in double quotes, and a double quote inside it becomes a single
// quote: no argument can then end early or turn into further arguments.
// An argument may be 128 KB long: it is tested in blocks of sixteen bytes, four
// at a time, each loaded with memcpy (nothing beyond the argument is read),
// and the last few bytes one by one.
bool NeedsQuotes(const char* argument, size_t length) {
  if (length == 0) return true;
  const char* at = argument;
  const char* end = argument + length;
  for (; end - at >= 64; at += 64) {
    if (AnySet(SplittingBytes(BlockAt(at)) | SplittingBytes(BlockAt(at + 16)) | SplittingBytes(BlockAt(at + 32)) |
               SplittingBytes(BlockAt(at + 48))))
      return true;
  }
  for (; end - at >= 16; at += 16) {
    if (AnySet(SplittingBytes(BlockAt(at)))) return true;
  }
  for (; at != end; ++at) {
    if (SplitsAnArgument((unsigned char)*at)) return true;
  }
  return false;
}

// The arguments joined in a copy, with one space between them, quoting where
// needed.
char* JoinArguments() {
  size_t length = 1;
  for (int i = 0; i < ArgumentCount; ++i) length += strlen(Arguments[i]) + 3;
  char* line = (char*)HeapAlloc(GetProcessHeap(), 0, length);
  if (line == NULL) return NULL;
  char* end = line;
  for (int i = 0; i < ArgumentCount; ++i) {
    if (i > 0) *end++ = ' ';
    size_t argumentLength = strlen(Arguments[i]);
    if (!NeedsQuotes(Arguments[i], argumentLength)) {
      memcpy(end, Arguments[i], argumentLength);
      end += argumentLength;
      continue;
    }
    *end++ = '"';
    for (const char* c = Arguments[i]; *c != 0; ++c) *end++ = *c == '"' ? '\'' : *c;
    *end++ = '"';
  }
  *end = 0;
  return line;
}

// A block read from an address that is a multiple of 16.
typedef unsigned char AlignedBlock __attribute__((vector_size(16), aligned(16), may_alias));

// The length of the argument, or -1 when it needs quotes: one pass that finds
// its NUL and tests its bytes at once. It reads whole blocks of sixteen bytes
// from addresses that are multiples of 16, as the C library's strlen does: such
// a block never crosses a page, so the bytes read beyond the NUL, in the last
// block, are mapped memory, though no part of the argument (which is why the
// address sanitizer is told to leave the function alone). Nothing before the
// argument is read.
__attribute__((no_sanitize("address"))) size_t CleanLength(const char* argument) {
  const char* at = argument;
  for (; ((uintptr_t)at & 15) != 0; ++at) {
    if (SplitsAnArgument((unsigned char)*at)) break;
  }
  if (!SplitsAnArgument((unsigned char)*at)) {
    while (!AnySet(SplittingBytes(*(const AlignedBlock*)at))) at += 16;
    while (!SplitsAnArgument((unsigned char)*at)) ++at;
  }
  return *at == 0 && at != argument ? (size_t)(at - argument) : (size_t)-1;
}

// The kernel lays the argument strings out one after the other, each ended by
// its NUL. Where they lie so and none needs quotes, the line is argv itself
// with a space written over each NUL between two arguments: no copy of a line
// that may be megabytes long. (Since argv then reads as one string, this is
// done only once nothing else reads the arguments: the tool's first request.)
// NULL when the arguments do not lie so, or one needs quotes.
char* JoinInPlace() {
  for (int i = 0; i < ArgumentCount; ++i) {
    size_t length = CleanLength(Arguments[i]);
    if (length == (size_t)-1) return NULL;
    if (i + 1 < ArgumentCount && Arguments[i] + length + 1 != Arguments[i + 1]) return NULL;
  }
  for (int i = 1; i < ArgumentCount; ++i) Arguments[i][-1] = ' ';
  return Arguments[0];
}

}  // namespace

// A line built from arguments recorded before is forgotten (the command-line
// fuzzer records many in one process; a copy is the caller's to free).
void PosixRecordArguments(int argc, char** argv) {
  ArgumentCount = argc;
  Arguments = argv;
  CommandLine = nullptr;
}

// Built on the first call and kept: argv joined in place where it can be,
// else a copy; an empty line when memory for the copy is short.
LPSTR WINAPI GetCommandLineA(void) {
  static char empty[1] = {0};
  if (CommandLine == NULL && ArgumentCount > 0) CommandLine = JoinInPlace();
  if (CommandLine == NULL) CommandLine = JoinArguments();
  return CommandLine != NULL ? CommandLine : empty;
}

// A process started with nothing passed: every field 0 but the size.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
  lpStartupInfo->cb = sizeof *lpStartupInfo;
}

namespace {

// The path the process was started by, when it is a full one that names the
// file itself: a shell passes the full path it found on PATH, and it costs no
// system call. NULL for a relative start or one through a descriptor
// (/dev/fd/N, /proc/self/fd/N), which the kernel's own link tells instead.
const char* StartPath() {
  const char* name = PosixSysStartName();
  if (name == NULL || name[0] != '/') return NULL;
  if (strncmp(name, "/dev/fd/", 8) == 0 || strncmp(name, "/proc/", 6) == 0) return NULL;
  return name;
}

// The running executable's path into path (size bytes, size > 0): its
// length, which is size or more when it did not fit; -1 with errno set.
long ExecutablePath(char* path, size_t size) {
  const char* start = StartPath();
  if (start == NULL) return (long)PosixSysReadlink("/proc/self/exe", path, size);
  size_t length = strlen(start);
  memcpy(path, start, length < size ? length : size);
  return (long)length;
}

}  // namespace

// Only the executable itself (hModule NULL): the path it was started by when
// that is a full one, else the kernel's link /proc/self/exe (read straight
// into the caller's buffer). A path that does not fit is cut to nSize - 1
// bytes and a NUL, nSize is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER, as on Windows since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char probe[1];
  bool room = nSize != 0 && lpFilename != NULL;
  errno = 0;
  long length = room ? ExecutablePath(lpFilename, nSize) : ExecutablePath(probe, sizeof probe);
  if (length <= 0) {
    SetLastError(errno != 0 ? PosixErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (room && (size_t)length < nSize) {
    lpFilename[length] = 0;
    return (DWORD)length;
  }
  if (room) lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return room ? nSize : 0;
}

// 0 gives up the time slice; 0xFFFFFFFF (INFINITE) never returns; a signal
// does not cut the pause short.
void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == 0xFFFFFFFF) {
    for (;;) pause();
  }
  struct timespec left;
  left.tv_sec = (time_t)(dwMilliseconds / 1000);
  left.tv_nsec = (long)(dwMilliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Sends what the console drew, with the line end for the row its cursor
// moved to, hands on a console signal that was held back, then ends: by
// SIGINT when the run took Ctrl+C, else with the code.
void WINAPI ExitProcess(UINT uExitCode) {
  PosixStreamFlush(-1);
  PosixOfferHeldSignals();
  PosixEndByCtrlC();
  _exit((int)(uExitCode & 0xFF));
}

// The executable's ELF header, where the linker mapped it: at the start of
// the segment loaded from file offset 0.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

// Write-protects the pages that lie wholly inside the running executable's
// PT_GNU_RELRO region, as the dynamic loaders do. Every relocation has been
// applied by the time main runs (the link asks for BIND_NOW), and nothing
// writes the region after. A refusal leaves the region as it was and the run
// goes on. The load bias is the program headers' address against their place
// in the file (PT_PHDR), or, in an executable without PT_PHDR (a static-pie),
// the ELF header's address against the segment that maps it.
void ProtectRelocatedData() {
  const ElfW(Phdr)* headers = (const ElfW(Phdr)*)getauxval(AT_PHDR);
  size_t count = (size_t)getauxval(AT_PHNUM);
  uintptr_t page = (uintptr_t)getauxval(AT_PAGESZ);
  if (headers == NULL || page == 0) return;
  const ElfW(Phdr)* relro = NULL;
  const ElfW(Phdr)* self = NULL;   // PT_PHDR
  const ElfW(Phdr)* first = NULL;  // the PT_LOAD from file offset 0
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)* header = &headers[i];
    if (header->p_type == PT_GNU_RELRO) relro = header;
    if (header->p_type == PT_PHDR) self = header;
    if (header->p_type == PT_LOAD && header->p_offset == 0) first = header;
  }
  if (relro == NULL) return;
  uintptr_t bias;
  if (self != NULL) {
    bias = (uintptr_t)headers - (uintptr_t)self->p_vaddr;
  } else if (first != NULL) {
    bias = (uintptr_t)&__ehdr_start - (uintptr_t)first->p_vaddr;
  } else {
    return;
  }
  uintptr_t start = (bias + (uintptr_t)relro->p_vaddr) & ~(page - 1);
  uintptr_t end = (bias + (uintptr_t)relro->p_vaddr + (uintptr_t)relro->p_memsz) & ~(page - 1);
  if (end > start) PosixSysReadOnly((void*)start, end - start);
}

}  // namespace

void PosixStartLayer(int argc, char** argv) {
  ProtectRelocatedData();
  PosixRecordArguments(argc, argv);
  PosixTakeStandardFds();
  PosixClaimSignals();
}
