// The file version of an executable, from the fixed block of its version
// resource, through the system's version-information calls. Their library is
// loaded only here, when a version is read, so that a run that shows none
// never pays for loading it.
#include "info/version.h"

#include <string.h>

#include "platform/win32.h"

namespace {

// Appends the decimal digits of a 16-bit part; returns the new end.
char* AppendPart(char* at, DWORD part) {
  char digits[10];
  uint32_t n = DecimalDigits(part & 0xFFFF, digits);
  memcpy(at, digits, n);
  return at + n;
}

// version.dll's calls, as GetProcAddress hands them out.
struct VersionCalls {
  decltype(&GetFileVersionInfoSizeA) size;
  decltype(&GetFileVersionInfoA) read;
  decltype(&VerQueryValueA) query;
};

template <typename Call>
bool TakeCall(HMODULE library, const char* name, Call* call) {
  FARPROC found = GetProcAddress(library, name);
  // By way of void (*)(void), the type that any function pointer may be cast
  // from and back to.
  *call = reinterpret_cast<Call>(reinterpret_cast<void (*)(void)>(found));
  return found != nullptr;
}

// The library from the system folder alone: a version.dll planted in the
// folder of the executable (a downloads folder) or in the current one is
// never loaded. NULL when it cannot be loaded or lacks one of the calls.
HMODULE LoadVersionCalls(VersionCalls* calls) {
  HMODULE library = LoadLibraryExA("version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  if (TakeCall(library, "GetFileVersionInfoSizeA", &calls->size) &&
      TakeCall(library, "GetFileVersionInfoA", &calls->read) && TakeCall(library, "VerQueryValueA", &calls->query))
    return library;
  FreeLibrary(library);
  return nullptr;
}

// The version of the named file through the library's calls: steps of size,
// read and root block, each only when the one before gave something.
Text ReadVersion(const VersionCalls& calls, const char* name) {
  Text result = EmptyText();
  DWORD handle = 0;
  DWORD size = calls.size(name, &handle);
  void* data = size == 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, size);
  if (data != nullptr && calls.read(name, handle, size, data)) {
    void* block = nullptr;
    UINT length = 0;
    // A root block shorter than the fixed file info would be read past its end.
    if (calls.query(data, "\\", &block, &length) && block != nullptr && length >= sizeof(VS_FIXEDFILEINFO)) {
      VS_FIXEDFILEINFO info;
      memcpy(&info, block, sizeof info);
      char text[4 * 5 + 3];
      char* at = AppendPart(text, info.dwFileVersionMS >> 16);
      *at++ = '.';
      at = AppendPart(at, info.dwFileVersionMS);
      *at++ = '.';
      at = AppendPart(at, info.dwFileVersionLS >> 16);
      *at++ = '.';
      at = AppendPart(at, info.dwFileVersionLS);
      result = TextFrom(text, static_cast<uint32_t>(at - text));
    }
  }
  if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
  return result;
}

}  // namespace

Text FileVersionText(TextView path) {
  char moduleName[MAX_PATH];
  memset(moduleName, 0, sizeof moduleName);
  Text ownedPath = EmptyText();
  const char* name;
  if (path.length == 0) {
    // A name that fills the whole buffer was cut short (Windows then returns
    // the buffer size), and a cut name may well name another file: no name.
    if (GetModuleFileNameA(nullptr, moduleName, MAX_PATH) >= MAX_PATH) moduleName[0] = '\0';
    moduleName[MAX_PATH - 1] = '\0';
    name = moduleName;
  } else {
    ownedPath = TextFrom(path);  // a NUL-terminated copy for the system
    if (IsEmpty(ownedPath)) return EmptyText();
    name = ownedPath.bytes;
  }

  // No library, no version: the line that shows it is left out.
  Text result = EmptyText();
  VersionCalls calls;
  HMODULE library = LoadVersionCalls(&calls);
  if (library != nullptr) {
    result = ReadVersion(calls, name);
    FreeLibrary(library);
  }
  TextFree(&ownedPath);
  return result;
}
