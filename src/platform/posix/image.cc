// The running executable's image as the kernel mapped it: where it was loaded,
// and the notes of its program headers. Nothing here is a system call: the
// program headers are in the first loaded segment, and the auxiliary vector
// tells where.
#include <elf.h>
#include <link.h>
#include <string.h>
#include <sys/auxv.h>

#include "platform/posix/services.h"

// The executable's ELF header, where the linker mapped it: at the start of
// the segment loaded from file offset 0.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

// The program headers' address against their place in the file (PT_PHDR), or,
// in an executable without PT_PHDR (a static-pie), the ELF header's address
// against the segment that maps it.
bool PosixImageHeaders(PosixImage* image) {
  image->headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
  image->count = static_cast<size_t>(getauxval(AT_PHNUM));
  if (image->headers == nullptr) return false;
  const ElfW(Phdr)* self = nullptr;   // PT_PHDR
  const ElfW(Phdr)* first = nullptr;  // the PT_LOAD from file offset 0
  for (size_t i = 0; i < image->count; ++i) {
    const ElfW(Phdr)* header = &image->headers[i];
    if (header->p_type == PT_PHDR) self = header;
    if (header->p_type == PT_LOAD && header->p_offset == 0 && first == nullptr) first = header;
  }
  if (self != nullptr) {
    image->bias = reinterpret_cast<uintptr_t>(image->headers) - static_cast<uintptr_t>(self->p_vaddr);
  } else if (first != nullptr) {
    image->bias = reinterpret_cast<uintptr_t>(&__ehdr_start) - static_cast<uintptr_t>(first->p_vaddr);
  } else {
    return false;
  }
  return true;
}

// An ELF note: three 4-byte words (the name's size with its NUL, the
// descriptor's size, the type), the name, then the descriptor, each padded to
// a multiple of 4.
const void* PosixFindImageNote(const char* name, uint32_t type, uint32_t size) {
  PosixImage image;
  if (!PosixImageHeaders(&image)) return nullptr;
  const size_t nameSize = strlen(name) + 1;
  for (size_t i = 0; i < image.count; ++i) {
    const ElfW(Phdr)& header = image.headers[i];
    if (header.p_type != PT_NOTE) continue;
    const char* at = reinterpret_cast<const char*>(image.bias + static_cast<uintptr_t>(header.p_vaddr));
    const char* end = at + header.p_memsz;
    while (end - at >= 12) {
      uint32_t words[3];
      memcpy(words, at, sizeof words);
      size_t nameRoom = (static_cast<size_t>(words[0]) + 3) & ~size_t{3};
      size_t descRoom = (static_cast<size_t>(words[1]) + 3) & ~size_t{3};
      const char* noteName = at + 12;
      if (nameRoom > static_cast<size_t>(end - noteName) || descRoom > static_cast<size_t>(end - noteName) - nameRoom)
        break;
      if (words[0] == nameSize && words[1] == size && words[2] == type && memcmp(noteName, name, nameSize) == 0)
        return noteName + nameRoom;
      at = noteName + nameRoom + descRoom;
    }
  }
  return nullptr;
}
