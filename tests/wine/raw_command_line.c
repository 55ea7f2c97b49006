/* Starts a Windows program with a command line given byte for byte, which no
 * argument list can: a line that begins with a space, or that names another
 * program than the one started. Wine quotes the arguments it is handed and
 * would change such a line, so the line comes from the environment.
 *
 *   DOTFOLD_RAW_COMMAND_LINE=' 5' wine raw_command_line.exe Dotfold.exe
 *
 * The program inherits the standard handles; the exit code is the program's,
 * or 125 when it could not be started (why, on standard error). */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  static char line[32768];
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  DWORD length, code = 125;
  if (argc != 2) return 125;
  length = GetEnvironmentVariableA("DOTFOLD_RAW_COMMAND_LINE", line, sizeof line);
  if (length >= sizeof line) return 125;
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return 125;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(argv[1], line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "raw_command_line: CreateProcess of %s failed, error %lu\n", argv[1], GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 125;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
