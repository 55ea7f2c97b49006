// The layer's start, run by main before the tool: the relocated data
// write-protected, the standard descriptors taken, the signals set up.
//
// At start the executable's relocated data (its PT_GNU_RELRO region: the GOT,
// the constructor tables, the dynamic section) is made read-only where it lies
// in a writable segment, as a dynamic loader does after relocating: a C
// library's static-pie start relocates the image and leaves that region
// writable. Only whole pages inside the region are protected. The shipped
// musl executable needs no relocation at all (src/main/static_entry.c) and
// links the region into a read-only segment (cmake/read-only-first.ld), which
// the kernel maps read-only from the first instruction: there is nothing to
// do and no call is made.
//
// Why a run costs so little. A run of the tool is short, so what the kernel
// does for it at start and at exit is most of its time: every system call,
// every page touched and every relocation counts. The static executable is
// linked with its read-only data beside its headers (cmake/read-only-first.ld),
// so the kernel maps three segments and a run touches no further read-only
// page. Tables of names are arrays of characters, not of pointers (sys.cc),
// so that no relocation writes them at start. Each standard descriptor is
// asked one question, TIOCGWINSZ, which tells a terminal and its window size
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
#include <stdint.h>
#include <sys/auxv.h>

#include "platform/posix/services.h"

namespace {

// Write-protects the pages that lie wholly inside the running executable's
// PT_GNU_RELRO region, as the dynamic loaders do, unless the segment that
// holds the region is mapped without write already. Every relocation has been
// applied by the time main runs (the link asks for BIND_NOW), and nothing
// writes the region after. A refusal leaves the region as it was and the run
// goes on.
void ProtectRelocatedData() {
  PosixImage image;
  uintptr_t page = static_cast<uintptr_t>(getauxval(AT_PAGESZ));
  if (!PosixImageHeaders(&image) || page == 0) return;
  const ElfW(Phdr)* relro = nullptr;
  for (size_t i = 0; i < image.count; ++i) {
    if (image.headers[i].p_type == PT_GNU_RELRO) relro = &image.headers[i];
  }
  if (relro == nullptr) return;
  for (size_t i = 0; i < image.count; ++i) {
    const ElfW(Phdr)& load = image.headers[i];
    if (load.p_type == PT_LOAD && (load.p_flags & PF_W) == 0 && load.p_vaddr <= relro->p_vaddr &&
        relro->p_vaddr + relro->p_memsz <= load.p_vaddr + load.p_memsz)
      return;
  }
  uintptr_t start = (image.bias + static_cast<uintptr_t>(relro->p_vaddr)) & ~(page - 1);
  uintptr_t end =
      (image.bias + static_cast<uintptr_t>(relro->p_vaddr) + static_cast<uintptr_t>(relro->p_memsz)) & ~(page - 1);
  if (end > start) PosixSysReadOnly(reinterpret_cast<void*>(start), end - start);
}

}  // namespace

void PosixStartLayer(int argc, char** argv) {
  ProtectRelocatedData();
  PosixRecordArguments(argc, argv);
  PosixTakeStandardFds();
  PosixClaimSignals();
}

