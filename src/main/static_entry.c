/* The process entry of the static musl executable, in place of the C
 * library's start files (rcrt1.o, crti.o) and the compiler's (crtbeginS.o,
 * crtendS.o).
 *
 * Those start files bring absolute addresses into the image that the C
 * library's start then relocates: rcrt1.o's GOT entry for _DYNAMIC, through
 * which it finds the relocations, and crtbeginS.o's constructor and destructor
 * entries and __dso_handle. Without them, and with the C library's one other
 * GOT entry resolved by the link (cmake/read-only-first.ld), the x86-64
 * executable holds no address that needs relocating: code and data work
 * wherever the kernel loads them, as they are in the file, and the link puts
 * the region that a loader would write-protect (PT_GNU_RELRO: the dynamic
 * section) into a segment of its own that the kernel maps read-only from the
 * first instruction. Start-up then relocates nothing and write-protects
 * nothing.
 *
 * The AArch64 linker keeps a GOT entry for every address of data or code that
 * position-independent code takes from another file (the stack protector's
 * guard among them), each with an R_AARCH64_RELATIVE relocation: there the
 * entry applies them, before any of that code runs, and then write-protects
 * the region, as a dynamic loader does after relocating (musl's own static-pie
 * start leaves it writable). It does so at once, before the C library's start:
 * under qemu-user the same call made after that start cost 2 % of a run,
 * made here next to nothing.
 *
 * The kernel starts a process at _start with the stack pointer on the
 * argument count, followed by the argument pointers, a null, the environment
 * pointers, a null and the auxiliary vector. _start hands that address to
 * EnterDotfold, which relocates and write-protects the image where it must and
 * hands the arguments to the C library's own entry, __libc_start_main: it reads the
 * auxiliary vector, sets up the thread pointer and the stack protector's
 * guard, runs the constructor table (empty here) and calls main, then exit
 * with main's result.
 *
 * Nothing here may use the stack protector, whose guard is set up by that
 * call, nor reach data through the GOT before the relocations are applied:
 * the symbols below are hidden, so the compiler addresses them relative to the
 * code. Nor does it read the dynamic section, whose page no /b run needs. It
 * reads the program headers itself, where the layer's own look at them
 * (src/platform/posix/image.cc) asks getauxval, which only that start makes
 * ready. */
#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>

int main(int argc, char** argv);

/* musl's entry for its start files; it does not return. */
int __libc_start_main(int (*run)(int, char**, char**), int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*unused)(void));

static int RunMain(int argc, char** argv, char** envp) {
  (void)envp;
  return main(argc, argv);
}

/* Defined by the link: the ELF header, which the link places at address 0,
 * so that its address is the load bias; and the bounds of the relocation
 * table (cmake/read-only-first.ld), which lies beside the headers, so that
 * finding it reads no page beyond the first. */
extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));
extern const ElfW(Rela) __dotfold_rela_start[] __attribute__((visibility("hidden")));
extern const ElfW(Rela) __dotfold_rela_end[] __attribute__((visibility("hidden")));

#if defined(__x86_64__)
#define DOTFOLD_RELATIVE R_X86_64_RELATIVE
#elif defined(__aarch64__)
#define DOTFOLD_RELATIVE R_AARCH64_RELATIVE
#endif

/* Applies the image's relocations: each must be a relative one, the load bias
 * plus its addend written at its place. A link that left any other kind stops
 * the run here, at its first instruction, rather than let it run with wrong
 * addresses. (The link makes no table of another form: RELR would take
 * -z pack-relative-relocs, and both CPUs use RELA, which the package tests
 * check.) */
__attribute__((no_stack_protector)) static void Relocate(void) {
  const uintptr_t bias = (uintptr_t)&__ehdr_start;
  const size_t count = ((uintptr_t)__dotfold_rela_end - (uintptr_t)__dotfold_rela_start) / sizeof(ElfW(Rela));
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Rela)* entry = &__dotfold_rela_start[i];
    if (ELF64_R_TYPE(entry->r_info) != DOTFOLD_RELATIVE) __builtin_trap();
    *(uintptr_t*)(bias + entry->r_offset) = bias + (uintptr_t)entry->r_addend;
  }
}

/* mprotect(2) made directly: the C library's wrapper would set errno, which
 * lives in the thread that its start has not set up yet. */
__attribute__((no_stack_protector)) static void MakeReadOnly(uintptr_t start, uintptr_t size) {
#if defined(__x86_64__)
  long result = SYS_mprotect;
  __asm__ volatile("syscall" : "+a"(result) : "D"(start), "S"(size), "d"((long)PROT_READ) : "rcx", "r11", "memory");
#elif defined(__aarch64__)
  register long number __asm__("x8") = SYS_mprotect;
  register long first __asm__("x0") = (long)start;
  register long second __asm__("x1") = (long)size;
  register long third __asm__("x2") = PROT_READ;
  __asm__ volatile("svc #0" : "+r"(first) : "r"(number), "r"(second), "r"(third) : "memory");
#endif
}

/* The page size, from the auxiliary vector, which follows the environment's
 * null on the stack; 0 when the kernel gave none. */
__attribute__((no_stack_protector)) static uintptr_t PageSize(long* stack) {
  char** at = (char**)(stack + 1) + stack[0] + 1;  // the environment
  while (*at != NULL) ++at;
  for (const ElfW(auxv_t)* entry = (const ElfW(auxv_t)*)(at + 1); entry->a_type != AT_NULL; ++entry) {
    if (entry->a_type == AT_PAGESZ) return (uintptr_t)entry->a_un.a_val;
  }
  return 0;
}

/* Write-protects the pages that lie wholly inside the PT_GNU_RELRO region,
 * unless the segment that holds the region is mapped without write already
 * (as on x86-64, where the link needs no relocation). Nothing writes the
 * region after relocation (the link asks for BIND_NOW). A refusal leaves the
 * region as it was and the run goes on. */
__attribute__((no_stack_protector)) static void ProtectRelocatedData(uintptr_t page) {
  const uintptr_t bias = (uintptr_t)&__ehdr_start;
  const ElfW(Phdr)* headers = (const ElfW(Phdr)*)(bias + __ehdr_start.e_phoff);
  const ElfW(Phdr)* relro = NULL;
  for (size_t i = 0; i < __ehdr_start.e_phnum; ++i) {
    if (headers[i].p_type == PT_GNU_RELRO) relro = &headers[i];
  }
  if (relro == NULL || page == 0) return;
  for (size_t i = 0; i < __ehdr_start.e_phnum; ++i) {
    const ElfW(Phdr)* load = &headers[i];
    if (load->p_type == PT_LOAD && (load->p_flags & PF_W) == 0 && load->p_vaddr <= relro->p_vaddr &&
        relro->p_vaddr + relro->p_memsz <= load->p_vaddr + load->p_memsz)
      return;
  }
  const uintptr_t start = (bias + relro->p_vaddr) & ~(page - 1);
  const uintptr_t end = (bias + relro->p_vaddr + relro->p_memsz) & ~(page - 1);
  if (end > start) MakeReadOnly(start, end - start);
}

/* Called by _start with the stack pointer the kernel left. */
__attribute__((visibility("hidden"), used, noreturn, no_stack_protector)) void EnterDotfold(long* stack) {
  Relocate();
  ProtectRelocatedData(PageSize(stack));
  __libc_start_main(RunMain, (int)stack[0], (char**)(stack + 1), 0, 0, 0);
  __builtin_trap();
}

/* The frame pointer and the return address are cleared, so that a debugger's
 * or a profiler's walk of the stack ends here; the stack pointer is aligned to
 * 16 bytes as either ABI expects at a call. */
#if defined(__x86_64__)
__asm__(
    "  .text\n"
    "  .global _start\n"
    "  .type _start, @function\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call EnterDotfold\n"
    "  hlt\n"
    "  .size _start, . - _start\n");
#elif defined(__aarch64__)
__asm__(
    "  .text\n"
    "  .global _start\n"
    "  .type _start, %function\n"
    "_start:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  mov x0, sp\n"
    "  and sp, x0, #-16\n"
    "  b EnterDotfold\n"
    "  .size _start, . - _start\n");
#else
#error "no process entry for this CPU"
#endif
