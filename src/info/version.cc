// The file version of an executable, from the fixed block of its version
// resource, through the system's version-information calls.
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

  Text result = EmptyText();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(name, &handle);
  void* data = size == 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, size);
  if (data != nullptr && GetFileVersionInfoA(name, handle, size, data)) {
    void* block = nullptr;
    UINT length = 0;
    // A root block shorter than the fixed file info would be read past its end.
    if (VerQueryValueA(data, "\\", &block, &length) && block != nullptr && length >= sizeof(VS_FIXEDFILEINFO)) {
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
  TextFree(&ownedPath);
  return result;
}
