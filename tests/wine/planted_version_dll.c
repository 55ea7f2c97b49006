/* A version.dll of our own, planted beside Dotfold.exe to show that the tool
 * never loads a library of that name from its own folder: a real plant (in a
 * downloads folder, say) would run its code as soon as it is loaded. Loading
 * this one writes a marker line to standard output; its three version calls
 * exist, so that a lookup by name finds them, and read no version.
 *
 *   x86_64-w64-mingw32-gcc -shared -o version.dll planted_version_dll.c */
#define NOVER /* the SDK's declarations of these names would import them */
#include <windows.h>

#define PLANTED_MARKER "PLANTED version.dll LOADED\r\n"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), PLANTED_MARKER, sizeof PLANTED_MARKER - 1, &written, NULL);
  }
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR name, LPDWORD handle) {
  (void)name;
  if (handle != NULL) *handle = 0;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  (void)name;
  (void)handle;
  (void)size;
  (void)data;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* value, PUINT length) {
  (void)block;
  (void)sub_block;
  (void)value;
  (void)length;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}
