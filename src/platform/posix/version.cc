// The version-information calls of version.dll, on POSIX files.
//
// Emulates: GetFileVersionInfoSizeA and GetFileVersionInfoA on a Windows
// executable, a compiled .res file, or a native ELF executable that carries a
// .res file in its ".dotfold.res" section (the build puts Dotfold's own
// there); VerQueryValueA for the root block "\", the VS_FIXEDFILEINFO. The
// running executable's own path is answered from its image, where the build
// put the same section into a loaded segment: no file is opened, and a file
// put at that path since the start (a package upgrade) is not read, since the
// version asked for is the running program's. Every other file is read through
// two 4 KiB buffers with pread, never as a whole: for a stripped dotfold, the
// first read takes the ELF header and the second the end of the file, which
// holds the resource, the section names and the table.
// Cannot: answer any other sub-block ("\StringFileInfo\...", "\VarFileInfo\...":
// the string tables and the translation array are never read); read 16-bit
// (ANSI-keyed) version resources.
// Differences from Windows, by choice:
//   - the size reported is the version block's own, and GetFileVersionInfoA
//     refuses a shorter buffer rather than cutting the block, since
//     VerQueryValueA is not told the buffer's length;
//   - the handle that GetFileVersionInfoSizeA returns (0 on Windows) names the
//     block that it read: GetFileVersionInfoA given that handle and the same
//     path copies that block, once, without reading the file again; any other
//     handle, 0 among them, reads the file afresh;
//   - VerQueryValueA("\") requires the VS_FIXEDFILEINFO signature and a value
//     of at least the structure's size: a block without them yields no version.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/resource_reader.h"
#include "platform/posix/services.h"

namespace {

// ---- A file as a byte source --------------------------------------------------

const size_t kBufferSize = 4096;

// A run of the file held in memory.
struct ReadBuffer {
  uint64_t start;
  size_t length;
  uint8_t bytes[kBufferSize];
};

struct VersionFile {
  int fd;
  uint64_t size;
  bool readFailed;  // a read failed (not merely ended): the file is unreadable
  ReadBuffer buffers[2];
  int lastUsed;  // the other buffer is the one filled next
};

// Reads `length` bytes at `offset` into `out`, riding out EINTR. True when all
// came; `*got` tells how many did. An error (not the end of the file) also
// sets `*failed`.
bool ReadFully(int fd, uint64_t offset, uint8_t* out, size_t length, size_t* got, bool* failed) {
  *got = 0;
  while (*got < length) {
    ssize_t n = PosixSysPread(fd, out + *got, length - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *failed = true;
    if (n <= 0) return false;
    *got += static_cast<size_t>(n);
  }
  return true;
}

bool BufferHolds(const ReadBuffer& buffer, uint64_t offset, size_t length) {
  return offset >= buffer.start && offset - buffer.start <= buffer.length &&
         length <= buffer.length - (offset - buffer.start);
}

// The reader behind the file's PosixByteSource, through two buffers: the first
// read fills one with the file's head, and the rest take turns in the other
// (the older of the two goes), so the headers at the start and the tables at
// the end are each read once. A buffer is filled with the 4 KiB from the
// offset asked for, moved back where they would pass the end of the file: a
// read near the end then brings what lies before it too, which is where the
// section names and an added section are. Larger reads go straight to the file.
bool FileReadAt(void* context, uint64_t offset, void* out, size_t length) {
  VersionFile* file = static_cast<VersionFile*>(context);
  size_t got;
  if (length > kBufferSize)
    return ReadFully(file->fd, offset, static_cast<uint8_t*>(out), length, &got, &file->readFailed);
  int use = 0;
  while (use < 2 && !BufferHolds(file->buffers[use], offset, length)) ++use;
  if (use == 2) {
    use = 1 - file->lastUsed;
    ReadBuffer* buffer = &file->buffers[use];
    uint64_t span = file->size < kBufferSize ? file->size : kBufferSize;
    buffer->start = offset < file->size - span ? offset : file->size - span;
    ReadFully(file->fd, buffer->start, buffer->bytes, static_cast<size_t>(span), &got,
              &file->readFailed);  // short: shrank, or failed
    buffer->length = got;
    if (!BufferHolds(*buffer, offset, length)) return false;
  }
  file->lastUsed = use;
  memcpy(out, file->buffers[use].bytes + (offset - file->buffers[use].start), length);
  return true;
}

// ---- Reading a version block --------------------------------------------------

// The error of a look-up that found no version block.
DWORD StatusError(PosixResourceStatus status) {
  if (status == kResourceFound) return ERROR_SUCCESS;
  return status == kResourceNotFound ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND;
}

// The version block that `status` and `found` tell of in `source`, read into a
// new block of the layer's heap that holds `path` and its NUL, then the
// version block. ERROR_SUCCESS with `*copy` and `*size` set, or the error.
DWORD CopyFoundBlock(const PosixByteSource& source, PosixResourceStatus status, const PosixResourceLocation& found,
                     LPCSTR path, char** copy, uint32_t* size) {
  if (status != kResourceFound) return StatusError(status);
  size_t pathSize = strlen(path) + 1;
  // In an ordinary run the block fits the heap's arena: no allocator call.
  char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, pathSize + found.size));
  if (bytes == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  memcpy(bytes, path, pathSize);
  if (!source.readAt(source.context, found.offset, bytes + pathSize, found.size)) {
    HeapFree(GetProcessHeap(), 0, bytes);
    return ERROR_GEN_FAILURE;
  }
  *copy = bytes;
  *size = found.size;
  return ERROR_SUCCESS;
}

// Finds the version block of the open regular file and copies it
// (CopyFoundBlock).
DWORD CopyVersionBlock(VersionFile* file, LPCSTR path, char** copy, uint32_t* size) {
  PosixByteSource source = {file->size, FileReadAt, file};
  PosixResourceLocation found;
  PosixResourceStatus status = PosixFindVersionResource(source, &found);
  if (file->readFailed) return ERROR_GEN_FAILURE;
  return CopyFoundBlock(source, status, found, path, copy, size);
}

// ---- The running executable's own image -----------------------------------------

// The compiled resources that the build put into a loaded section of the
// running executable, found through the note beside them (cmake/resource.cmake:
// the distance from the note's descriptor to the section, and its size), and
// the version resource in them: looked up once a run, since the image does not
// change. They are the bytes of the executable's file, as it was when it was
// started.
struct ImageResources {
  bool looked;
  bool carried;  // the image has the note
  PosixMemoryBytes bytes;
  PosixResourceStatus status;
  PosixResourceLocation found;
};
ImageResources Image = {false, false, {nullptr, 0}, kResourceNoContainer, {0, 0, 0}};

bool FindImageResources() {
  if (Image.looked) return Image.carried;
  Image.looked = true;
  const uint8_t* descriptor = static_cast<const uint8_t*>(
      PosixFindImageNote(kEmbeddedResourceNote, kEmbeddedResourceNoteType, kEmbeddedResourceNoteSize));
  if (descriptor == nullptr) return false;
  int64_t distance;
  uint64_t length;
  memcpy(&distance, descriptor, sizeof distance);
  memcpy(&length, descriptor + sizeof distance, sizeof length);
  Image.bytes.data = descriptor + distance;
  Image.bytes.size = static_cast<size_t>(length);
  Image.carried = true;
  Image.status = PosixFindVersionResource(PosixMemorySource(&Image.bytes), &Image.found);
  return true;
}

bool ReadFileVersionBlock(LPCSTR path, char** copy, uint32_t* size);

// Reads the version block of the file at `path`: `*block` and `*size` tell it.
// From the running image when `path` is the running executable's and the
// image carries its resources, with no system call and no copy (`*owned` is
// then nullptr); else from the file, into the heap block `*owned` (see
// CopyFoundBlock). False with the last error set when the path names no
// regular file, the file holds no version block, or it cannot be read.
bool ReadVersionBlock(LPCSTR path, char** owned, const uint8_t** block, uint32_t* size) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (PosixNamesRunningExecutable(path) && FindImageResources()) {
    DWORD error = StatusError(Image.status);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return false;
    }
    *owned = nullptr;
    *block = Image.bytes.data + Image.found.offset;
    *size = Image.found.size;
    return true;
  }
  if (!ReadFileVersionBlock(path, owned, size)) return false;
  *block = reinterpret_cast<const uint8_t*>(*owned) + strlen(path) + 1;
  return true;
}

// ReadVersionBlock's read of a file. A function of its own, never inlined:
// its two 4 KiB buffers are on its own stack frame, so a read from the image
// touches no stack pages for them.
__attribute__((noinline)) bool ReadFileVersionBlock(LPCSTR path, char** copy, uint32_t* size) {
  // O_NONBLOCK lets a FIFO's open return (fstat then refuses it) and O_NOCTTY
  // keeps a terminal named here from becoming ours. No O_CLOEXEC: the
  // descriptor lives for this call only, in a process that starts no program,
  // and musl would spend an fcntl on it.
  VersionFile file;
  file.fd = PosixSysOpen(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) {
    SetLastError(PosixErrorFromErrno(errno));
    return false;
  }
  struct stat facts;
  DWORD error;
  if (PosixSysFstat(file.fd, &facts) != 0) {
    error = ERROR_GEN_FAILURE;  // as for any read of a file that opened
  } else if (!S_ISREG(facts.st_mode)) {
    error = ERROR_FILE_NOT_FOUND;
  } else {
    file.size = static_cast<uint64_t>(facts.st_size);
    file.readFailed = false;
    file.buffers[0].start = file.buffers[1].start = 0;
    file.buffers[0].length = file.buffers[1].length = 0;
    file.lastUsed = 1;
    error = CopyVersionBlock(&file, path, copy, size);
  }
  PosixSysClose(file.fd);  // nothing was written: a failed close loses nothing
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  return true;
}

// ---- The block GetFileVersionInfoSizeA read -------------------------------------

struct KeptBlock {
  DWORD handle;          // what GetFileVersionInfoSizeA returned for it; 0: nothing kept
  char* owned;           // the heap block: the path, its NUL, then the version block;
                         // nullptr for the running image's, which stays where it is
  const uint8_t* block;  // the version block
  uint32_t size;         // the version block's
};
KeptBlock Kept = {0, nullptr, nullptr, 0};
DWORD LastHandle = 0;

bool KeptFor(LPCSTR path) {
  return Kept.owned != nullptr ? strcmp(Kept.owned, path) == 0 : PosixNamesRunningExecutable(path);
}

void LetKeptGo() {
  if (Kept.owned != nullptr) HeapFree(GetProcessHeap(), 0, Kept.owned);
  Kept = {0, nullptr, nullptr, 0};
}

}  // namespace

// The size of the buffer GetFileVersionInfoA needs for the file's version
// block, or 0 with the last error set when the file has none or cannot be
// read. `*lpdwHandle` (when given) names the block read, or is 0 on failure.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  LetKeptGo();
  char* owned;
  const uint8_t* block;
  uint32_t size;
  if (!ReadVersionBlock(lptstrFilename, &owned, &block, &size)) return 0;
  if (++LastHandle == 0) LastHandle = 1;
  Kept = {LastHandle, owned, block, size};
  if (lpdwHandle != nullptr) *lpdwHandle = LastHandle;
  return size;
}

// Copies the file's version block to `lpData`: the block that
// GetFileVersionInfoSizeA read, when `dwHandle` is the handle it returned for
// this path; else the file is read again. FALSE with the last error set when
// the file has no block, cannot be read, or `dwLen` is below the block's size
// (`lpData` is then left alone).
BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  if (lpData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool kept = Kept.handle != 0 && dwHandle == Kept.handle && lptstrFilename != nullptr && KeptFor(lptstrFilename);
  char* fresh = nullptr;
  const uint8_t* block;
  uint32_t size;
  if (kept) {
    block = Kept.block;
    size = Kept.size;
  } else if (!ReadVersionBlock(lptstrFilename, &fresh, &block, &size)) {
    return FALSE;
  }
  BOOL copied = dwLen >= size;
  if (copied) {
    memcpy(lpData, block, size);
  } else {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  if (fresh != nullptr) HeapFree(GetProcessHeap(), 0, fresh);
  if (kept && copied) LetKeptGo();  // a handle serves one copy
  return copied;
}

// Looks `lpSubBlock` up in a block from GetFileVersionInfoA: "\" (or any run of
// backslashes, or nothing) gives the VS_FIXEDFILEINFO and its size in bytes.
// FALSE for every other sub-block and for a root without the fixed block;
// `*lplpBuffer` and `*puLen` are then left alone.
BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint8_t* block = static_cast<const uint8_t*>(pBlock);
  uint32_t size = static_cast<uint32_t>(block[0] | (block[1] << 8));  // the root's wLength
  const char* rest = lpSubBlock;
  while (*rest == '\\') ++rest;
  uint32_t offset, length;
  if (*rest != '\0' || !PosixFindFixedFileInfo(block, size, &offset, &length)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<uint8_t*>(block + offset);
  if (puLen != nullptr) *puLen = length;
  return TRUE;
}
