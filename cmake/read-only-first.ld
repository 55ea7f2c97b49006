/* Added to the default linker script of the static native dotfold (see
 * cmake/linux-musl.cmake): the read-only data and the unwind tables go into
 * the first segment, beside the file's headers and relocations, and not into
 * a read-only segment of their own behind the code. The C library's start
 * reads the headers and the relocations on every run, so that page is always
 * touched; a run then touches no further read-only page, and the kernel maps
 * three segments (headers and data read-only, code, writable data) instead
 * of four. The code stays in a segment of its own (-z separate-code). */
SECTIONS
{
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
}
INSERT AFTER .rela.plt;

/* The compiled resources (cmake/resource.cmake) in the relocated data, which
 * the layer's start write-protects: the page that holds that data is written
 * by the C library's start on every run, so the resources there cost no page
 * of their own, where beside the read-only data they would take the first
 * segment past its one page. */
SECTIONS
{
  .dotfold.res : { KEEP (*(.dotfold.res)) }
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
