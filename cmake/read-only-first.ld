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
