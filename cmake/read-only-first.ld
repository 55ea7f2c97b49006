/* Added to the default linker script of the static native dotfold (see
 * cmake/linux-musl.cmake): the read-only data, the unwind tables and the
 * compiled resources (cmake/resource.cmake: the version resource, which the
 * summary and --version read) go into the first segment, beside the file's
 * headers (and relocations, where there are any), and not into a read-only
 * segment of their own behind the code. The C library's start reads the
 * headers on every run, so that page is always touched; a run then touches no
 * further read-only page: all of it fits in that one page (a package test
 * checks). The code stays in a segment of its own (-z separate-code).
 *
 * With it the bounds of the relocation table, for the process entry
 * (src/main/static_entry.c): equal where the link left no relocation. */
SECTIONS
{
  PROVIDE_HIDDEN (__dotfold_rela_start = ADDR (.rela.dyn));
  PROVIDE_HIDDEN (__dotfold_rela_end = ADDR (.rela.dyn) + SIZEOF (.rela.dyn));
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
  .dotfold.res : { KEEP (*(.dotfold.res)) }
}
INSERT AFTER .rela.plt;

/* The region that a loader would write-protect after relocating (PT_GNU_RELRO,
 * from the data segment's start to the end of the GOT): the dynamic section,
 * which the link makes read-only (nothing writes it: the executable has no
 * loader, and nothing reads it at run time). Where the image needs no
 * relocation (x86-64) the region then holds nothing writable, and the linker
 * gives it a segment of its own that the kernel maps read-only: no start-up
 * work keeps it so. Where the linker leaves GOT entries to relocate (AArch64),
 * the GOT makes that segment writable, and the process entry write-protects
 * it after the entry relocated it. No /b run reads the region's pages.
 *
 * The C library's TLS start takes the address of _DYNAMIC through the GOT,
 * and the linker never resolves an address of _DYNAMIC in the code, so that
 * GOT entry would be the one relocation left on x86-64. The link renames that
 * reference (--wrap=_DYNAMIC, cmake/native_executable.cmake) to
 * __wrap__DYNAMIC, defined here at the same place, which the linker resolves
 * in the code like any other hidden symbol. */
SECTIONS
{
  .dynamic (READONLY) : { PROVIDE_HIDDEN (__wrap__DYNAMIC = .); *(.dynamic) }
}
INSERT AFTER .data.rel.ro;

/* The storage that only some runs touch (DOTFOLD_LATE_STORAGE_1 and _2 in
 * src/platform/posix/late_storage.h: the terminal's output bytes, then the
 * heap's arena) behind every other variable, so that these all share one page. */
SECTIONS
{
  .bss.dotfold.late (NOLOAD) : { *(.bss.dotfold.late.1) *(.bss.dotfold.late.2) }
}
INSERT AFTER .bss;
