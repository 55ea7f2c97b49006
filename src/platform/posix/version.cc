// The version-information calls of version.dll, on POSIX files.
//
// GetFileVersionInfoSizeA and GetFileVersionInfoA find the VS_VERSIONINFO block
// of a Windows executable, of a compiled .res file, or of a native ELF
// executable that carries a .res file in its ".dotfold.res" section (the build
// puts Dotfold's own there); VerQueryValueA walks the block. The file is read
// with a few small preads through a 4 KiB cache, never as a whole.
//
// Differences from Windows, by choice:
//   - the buffer size reported is twice the block, rounded to 32 bits: the
//     block, then room for the code page 1252 copies of its strings, which
//     VerQueryValueA makes on request, each at a fixed place of its own;
//   - GetFileVersionInfoA refuses a buffer shorter than that size rather than
//     truncating the block, since VerQueryValueA is not told the buffer's length
//     and could not walk a cut tree safely;
//   - VerQueryValueA("\") requires the VS_FIXEDFILEINFO signature and a value of
//     at least the structure's size: a block without them yields no version;
//   - 16-bit (ANSI-keyed) version resources are not read.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/internal.h"
#include "platform/posix/resource_reader.h"
#include "platform/posix/sys.h"
#include "platform/win32.h"

namespace {

// ---- A file as a ByteSource -------------------------------------------------------

constexpr size_t kCacheSize = 4096;

struct VersionFile {
  int fd;
  bool readFailed;  // a read failed (not merely ended): the file is unreadable
  struct stat facts;
  uint64_t size;
  uint64_t cache_start;
  size_t cache_length;
  uint8_t cache[kCacheSize];
};

// Reads exactly `length` bytes at `offset`, or fails (end of file, error).
bool ReadFully(int fd, uint64_t offset, uint8_t* out, size_t length, size_t* got, bool* failed = nullptr) {
  *got = 0;
  while (*got < length) {
    ssize_t n = PosixSysPread(fd, out + *got, length - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && failed != nullptr) *failed = true;
    if (n <= 0) return false;
    *got += static_cast<size_t>(n);
  }
  return true;
}

// Small reads are served from one cached 4 KiB run of the file, so walking
// headers and directories costs a few system calls; large ones go straight
// to the file.
bool FileReadAt(void* context, uint64_t offset, void* out, size_t length) {
  VersionFile* file = static_cast<VersionFile*>(context);
  size_t got;
  if (length > kCacheSize) {
    return ReadFully(file->fd, offset, static_cast<uint8_t*>(out), length, &got, &file->readFailed);
  }
  bool cached = offset >= file->cache_start && offset - file->cache_start <= file->cache_length &&
                length <= file->cache_length - (offset - file->cache_start);
  if (!cached) {
    size_t want = offset < file->size && file->size - offset < kCacheSize ? file->size - offset : kCacheSize;
    ReadFully(file->fd, offset, file->cache, want, &got, &file->readFailed);  // short: shrank, or failed
    file->cache_start = offset;
    file->cache_length = got;
    if (got < length) return false;
  }
  memcpy(out, file->cache + (offset - file->cache_start), length);
  return true;
}

// ---- Finding the block ----------------------------------------------------------

uint32_t ReportedSize(uint32_t block_size) { return 2 * ((block_size + 3) & ~3u); }

// Opens `path` and finds its version block; on success `*file` is open and
// `*found` holds the block. On failure the file is closed and the last error set.
bool OpenVersionBlock(LPCSTR path, VersionFile* file, ResourceLocation* found) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  file->fd = PosixSysOpen(path, O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) {
    SetLastError(PosixErrorFromErrno(errno));
    return false;
  }
  struct stat& st = file->facts;
  if (PosixSysFstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    PosixSysClose(file->fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  file->size = static_cast<uint64_t>(st.st_size);
  file->cache_start = 0;
  file->cache_length = 0;
  file->readFailed = false;
  ByteSource source{file->size, FileReadAt, file};
  ResourceStatus status = FindVersionResource(source, found);
  if (status == kResourceFound) return true;
  PosixSysClose(file->fd);
  if (file->readFailed) status = kResourceUnreadable;
  switch (status) {
    case kResourceUnreadable:
      SetLastError(ERROR_GEN_FAILURE);
      break;
    case kResourceNotFound:
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      break;
    default:
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      break;
  }
  return false;
}

// ---- The block last read ----------------------------------------------------------

struct KeptBlock {
  char* path;
  struct stat facts;  // the file as it was read: a changed file is read again
  uint8_t* block;
  uint32_t size;  // the block's own length
};
KeptBlock Kept = {nullptr, {}, nullptr, 0};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtime == b.st_mtime && a.st_ctime == b.st_ctime;
}

bool IsKept(LPCSTR path) {
  if (Kept.path == nullptr || path == nullptr || strcmp(Kept.path, path) != 0) return false;
  struct stat now;
  return PosixSysStat(path, &now) == 0 && SameFile(now, Kept.facts);
}

// Reads the version block of `path` into Kept; false with the last error set.
bool KeepBlock(LPCSTR path) {
  if (IsKept(path)) return true;
  VersionFile file;
  ResourceLocation found;
  if (!OpenVersionBlock(path, &file, &found)) return false;
  size_t length = strlen(path);
  // The layer's own heap: in an ordinary run the block fits its arena, and no
  // allocator call is made.
  char* name = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
  uint8_t* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, found.size));
  size_t got;
  bool read = name != nullptr && block != nullptr && ReadFully(file.fd, found.offset, block, found.size, &got);
  PosixSysClose(file.fd);
  if (!read) {
    HeapFree(GetProcessHeap(), 0, name);
    HeapFree(GetProcessHeap(), 0, block);
    SetLastError(name == nullptr || block == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE);
    return false;
  }
  memcpy(name, path, length + 1);
  HeapFree(GetProcessHeap(), 0, Kept.path);
  HeapFree(GetProcessHeap(), 0, Kept.block);
  Kept = KeptBlock{name, file.facts, block, found.size};
  return true;
}

// ---- Code page 1252 ---------------------------------------------------------------

// The characters that code page 1252 places at 0x80..0x9F (0 where it has none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCp1252(uint16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == unit && unit != 0) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

// The size of the buffer GetFileVersionInfoA needs for the file's version
// block, or 0 with the last error set when the file has none or cannot be read.
// `*lpdwHandle` (when given) is set to 0; the handle plays no part.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  if (!KeepBlock(lptstrFilename)) return 0;
  return ReportedSize(Kept.size);
}

// Copies the file's version block to `lpData` and clears the room after it.
// FALSE with the last error set when the file has no block, cannot be read, or
// `dwLen` is below the size GetFileVersionInfoSizeA reports.
BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  (void)dwHandle;
  if (lpData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!KeepBlock(lptstrFilename)) return FALSE;
  uint32_t needed = ReportedSize(Kept.size);
  if (dwLen < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  uint8_t* out = static_cast<uint8_t*>(lpData);
  memcpy(out, Kept.block, Kept.size);
  memset(out + Kept.size, 0, needed - Kept.size);
  return TRUE;
}

// Looks `lpSubBlock` up in a block from GetFileVersionInfoA: "\" gives the
// VS_FIXEDFILEINFO and its size in bytes; "\VarFileInfo\Translation" and other
// binary values give their bytes and byte count; "\StringFileInfo\<table>\<key>"
// gives the string in code page 1252, NUL-terminated, and its length in
// characters counting the NUL. Keys match ignoring ASCII case. FALSE when no
// such value exists; `*lplpBuffer` and `*puLen` are then left alone.
BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint8_t* tree = static_cast<const uint8_t*>(pBlock);
  uint32_t size = static_cast<uint32_t>(tree[0] | (tree[1] << 8));  // the root's wLength

  const char* rest = lpSubBlock;
  while (*rest == '\\') ++rest;
  if (*rest == '\0') {
    VersionNode root;
    uint32_t offset;
    if (!FindVersionRoot(tree, size, &offset) || !VersionTreeRoot(tree, size, &root)) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    *lplpBuffer = const_cast<uint8_t*>(tree + offset);
    if (puLen != nullptr) *puLen = root.value_bytes;
    return TRUE;
  }

  VersionNode node;
  if (!FindVersionNode(tree, size, lpSubBlock, &node)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (node.type != 1) {
    *lplpBuffer = const_cast<uint8_t*>(tree + node.value_offset);
    if (puLen != nullptr) *puLen = node.value_bytes;
    return TRUE;
  }
  // A string's copy goes to the second half of the buffer, at half its offset
  // in the block: copies of different strings never overlap, and the longest
  // possible one with its NUL still ends inside the reported size.
  char* copy = reinterpret_cast<char*>(const_cast<uint8_t*>(tree)) + ((size + 3) & ~3u) + node.value_offset / 2;
  uint32_t chars = 0;
  for (; chars < node.value_bytes / 2; ++chars) {
    const uint8_t* unit = tree + node.value_offset + 2 * chars;
    uint16_t c = static_cast<uint16_t>(unit[0] | (unit[1] << 8));
    if (c == 0) break;
    copy[chars] = ToCp1252(c);
  }
  copy[chars] = '\0';
  *lplpBuffer = copy;
  if (puLen != nullptr) *puLen = chars + 1;
  return TRUE;
}
