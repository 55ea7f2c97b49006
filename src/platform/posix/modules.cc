// Libraries loaded at run time: LoadLibraryExA, GetProcAddress, FreeLibrary.
//
// Emulates: the one library the tool loads, version.dll, built into the layer
// (version.cc): LoadLibraryExA of "version.dll" or "version", in any case,
// gives its module, whose GetProcAddress yields the layer's own
// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA; the module
// counts its loads, and FreeLibrary of the last one unloads it, after which
// its handle names nothing. Every other library fails as a missing one does
// on Windows (NULL, ERROR_MOD_NOT_FOUND), and so does any other call's name
// (NULL, ERROR_PROC_NOT_FOUND).
// Cannot: load a library from a file (there is no other to load, so the
// search flags change nothing: the library is always the layer's own); look
// a call up by its ordinal; give any other call of version.dll.
#include <string.h>

#include "platform/posix/services.h"

namespace {

// The module's handle is the address of this byte.
char VersionModule;
unsigned long VersionLoads = 0;

// ASCII letters alike in either case, as Windows compares module names.
bool SameNameAnyCase(const char* name, const char* known) {
  for (;; ++name, ++known) {
    char a = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
    if (a != *known) return false;
    if (a == 0) return true;
  }
}

bool IsVersionModule(HMODULE module) {
  return module == reinterpret_cast<HMODULE>(&VersionModule) && VersionLoads != 0;
}

}  // namespace

// hFile is reserved and must be NULL. A name without an extension gets
// ".dll", as on Windows.
HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  (void)dwFlags;
  if (lpLibFileName == nullptr || hFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!SameNameAnyCase(lpLibFileName, "version.dll") && !SameNameAnyCase(lpLibFileName, "version")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++VersionLoads;
  return reinterpret_cast<HMODULE>(&VersionModule);
}

// A name whose address fits in 16 bits is an ordinal, as on Windows.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!IsVersionModule(hModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void (*found)(void) = nullptr;
  if (reinterpret_cast<uintptr_t>(lpProcName) > 0xFFFF) {
    if (strcmp(lpProcName, "GetFileVersionInfoSizeA") == 0)
      found = reinterpret_cast<void (*)(void)>(GetFileVersionInfoSizeA);
    if (strcmp(lpProcName, "GetFileVersionInfoA") == 0) found = reinterpret_cast<void (*)(void)>(GetFileVersionInfoA);
    if (strcmp(lpProcName, "VerQueryValueA") == 0) found = reinterpret_cast<void (*)(void)>(VerQueryValueA);
  }
  if (found == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(found);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (!IsVersionModule(hLibModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  --VersionLoads;
  return TRUE;
}
