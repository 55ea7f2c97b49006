/* The control for the planted version.dll: loads "version.dll" the way a
 * program that trusts the default search does (LoadLibraryA, whose search
 * begins with the program's own folder) and writes the full name of the
 * module it got to standard output. Beside the plant, the plant's marker
 * shows that Wine does find a library there first, so that Dotfold.exe, run
 * from the same folder, is tried against a plant that would be loaded.
 *
 *   wine plant_probe.exe >out.txt */
#include <windows.h>

int main(void) {
  HMODULE library = LoadLibraryA("version.dll");
  char name[MAX_PATH] = "(none)";
  if (library != NULL) GetModuleFileNameA(library, name, sizeof name);
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  WriteFile(out, "loaded ", 7, &written, NULL);
  WriteFile(out, name, (DWORD)lstrlenA(name), &written, NULL);
  WriteFile(out, "\r\n", 2, &written, NULL);
  return 0;
}
