/* Runs Dotfold.exe (or any program) as a child in this program's console and
 * reads the console back afterwards, through the console's own calls, into a
 * report file: what a terminal's screen cannot show.
 *
 *   console_probe.exe state REPORT X Y PROGRAM [ARGUMENTS...]
 *       Fills the whole screen buffer with '.' in attribute 0x1E and makes
 *       0x1E the buffer's current attribute, places the cursor at (X, Y),
 *       gives the cursor size 50 and hides it, sets the output mode to 1 and
 *       the input mode to 7, and empties the input queue. Then it runs the
 *       program and writes to REPORT: the exit code, the buffer size, the
 *       cursor, the current attribute, the cursor's size and visibility, both
 *       modes, every row's characters and every cell's attribute, and every
 *       record in the input queue, field by field.
 *
 *   console_probe.exe ctrl REPORT PROGRAM [ARGUMENTS...]
 *       Sends CTRL_C_EVENT and CTRL_BREAK_EVENT to the console while the
 *       program runs: first CTRL_C_EVENT to a control child of its own that
 *       registers no handler (which the event must end), and CTRL_BREAK_EVENT
 *       to a control child in a group of its own whose handler must see it;
 *       then to the program, once it has set the input mode to 0 (its console
 *       set-up) and is still running (blocked on a full standard output),
 *       CTRL_C_EVENT, and CTRL_BREAK_EVENT only where its control child saw
 *       it. It creates the file "drain" when the events are sent, waits for
 *       the program to end, and writes to REPORT what it saw.
 *
 *   console_probe.exe sleep EVENT    the control child: signals the
 *       inherited event handle EVENT and sleeps.
 *   console_probe.exe break EVENT BROKE    the break control child: its
 *       handler signals BROKE on CTRL_BREAK_EVENT; it signals EVENT and sleeps.
 *
 * The program inherits this one's standard handles and console. Exit code:
 * 0 when the report was written, 2 for bad arguments or a failed start. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char commandLine[32768];

/* The arguments from argv[first] on, joined by spaces; those holding a blank
 * or empty in double quotes (the tests pass none with a quote). */
static void JoinArguments(int argc, char** argv, int first) {
  size_t at = 0;
  int i;
  for (i = first; i < argc; ++i) {
    int quote = argv[i][0] == 0 || strchr(argv[i], ' ') != NULL;
    size_t length = strlen(argv[i]);
    if (at + length + 4 >= sizeof commandLine) exit(2);
    if (at != 0) commandLine[at++] = ' ';
    if (quote) commandLine[at++] = '"';
    memcpy(commandLine + at, argv[i], length);
    at += length;
    if (quote) commandLine[at++] = '"';
  }
  commandLine[at] = 0;
}

/* The program with commandLine, inheriting handles; with CREATE_NEW_PROCESS_GROUP
 * in flags, *group is its group for GenerateConsoleCtrlEvent. */
static HANDLE StartWith(const char* program, DWORD flags, DWORD* group) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(program, commandLine, NULL, NULL, TRUE, flags, NULL, NULL, &startup, &process)) exit(2);
  CloseHandle(process.hThread);
  if (group != NULL) *group = process.dwProcessId;
  return process.hProcess;
}

static HANDLE Start(const char* program) { return StartWith(program, 0, NULL); }

static DWORD ExitCodeOf(HANDLE process, DWORD waitMs) {
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  GetExitCodeProcess(process, &code);
  return code;
}

static int State(int argc, char** argv) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), in = GetStdHandle(STD_INPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  CONSOLE_CURSOR_INFO cursor = {50, FALSE};
  COORD origin = {0, 0}, place;
  DWORD done, cells, outMode = 0, inMode = 0, count = 0, code, i;
  FILE* report;
  SHORT x, y;
  if (argc < 6 || !GetConsoleScreenBufferInfo(out, &info)) return 2;
  place.X = (SHORT)atoi(argv[3]);
  place.Y = (SHORT)atoi(argv[4]);
  cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y;
  FillConsoleOutputCharacterA(out, '.', cells, origin, &done);
  FillConsoleOutputAttribute(out, 0x1E, cells, origin, &done);
  SetConsoleTextAttribute(out, 0x1E);
  SetConsoleCursorPosition(out, place);
  SetConsoleCursorInfo(out, &cursor);
  SetConsoleMode(out, 1);
  SetConsoleMode(in, 7);
  FlushConsoleInputBuffer(in);
  /* What the console took of that, so that a setting it refused cannot pass
   * for one the program made. */
  GetConsoleScreenBufferInfo(out, &info);
  GetConsoleCursorInfo(out, &cursor);
  GetConsoleMode(out, &outMode);
  GetConsoleMode(in, &inMode);
  report = fopen(argv[2], "wb");
  if (report == NULL) return 2;
  fprintf(report, "before cursor %d %d attribute %04x cursor-info %lu %d output-mode %lu input-mode %lu\n",
          info.dwCursorPosition.X, info.dwCursorPosition.Y, info.wAttributes, cursor.dwSize, cursor.bVisible ? 1 : 0,
          outMode, inMode);
  JoinArguments(argc, argv, 5);
  code = ExitCodeOf(Start(argv[5]), 30000);

  GetConsoleScreenBufferInfo(out, &info);
  GetConsoleCursorInfo(out, &cursor);
  GetConsoleMode(out, &outMode);
  GetConsoleMode(in, &inMode);
  fprintf(report, "exit %08lx\n", code);
  fprintf(report, "size %d %d\n", info.dwSize.X, info.dwSize.Y);
  fprintf(report, "cursor %d %d\n", info.dwCursorPosition.X, info.dwCursorPosition.Y);
  fprintf(report, "attribute %04x\n", info.wAttributes);
  fprintf(report, "cursor-info %lu %d\n", cursor.dwSize, cursor.bVisible ? 1 : 0);
  fprintf(report, "output-mode %lu\ninput-mode %lu\n", outMode, inMode);
  for (y = 0; y < info.dwSize.Y; ++y) {
    static CHAR_INFO row[1024];
    COORD size, at = {0, 0};
    SMALL_RECT region;
    if (info.dwSize.X > 1024) return 2;
    size.X = info.dwSize.X;
    size.Y = 1;
    region.Left = 0;
    region.Top = y;
    region.Right = (SHORT)(info.dwSize.X - 1);
    region.Bottom = y;
    if (!ReadConsoleOutputA(out, row, size, at, &region)) {
      fprintf(report, "row %d unreadable\n", y);
      continue;
    }
    fprintf(report, "text %d |", y);
    for (x = 0; x < info.dwSize.X; ++x) fputc((unsigned char)row[x].Char.AsciiChar, report);
    fprintf(report, "|\nattributes %d", y);
    for (x = 0; x < info.dwSize.X; ++x) fprintf(report, " %02x", row[x].Attributes);
    fputc('\n', report);
  }
  GetNumberOfConsoleInputEvents(in, &count);
  fprintf(report, "input-records %lu\n", count);
  for (i = 0; i < count; ++i) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &record, 1, &read) || read != 1) break;
    if (record.EventType == KEY_EVENT) {
      KEY_EVENT_RECORD* k = &record.Event.KeyEvent;
      fprintf(report, "key down %d repeat %u vk %u scan %u char %04x state %08lx\n", k->bKeyDown ? 1 : 0,
              k->wRepeatCount, k->wVirtualKeyCode, k->wVirtualScanCode, k->uChar.UnicodeChar,
              k->dwControlKeyState);
    } else {
      fprintf(report, "event %u\n", record.EventType);
    }
  }
  fclose(report);
  return 0;
}

static BOOL WINAPI Handled(DWORD event) {
  (void)event;
  return TRUE;
}

/* The break control child's event, set by its handler on CTRL_BREAK_EVENT. */
static HANDLE broke;

static BOOL WINAPI BreakSeen(DWORD event) {
  if (event == CTRL_BREAK_EVENT) SetEvent(broke);
  return TRUE;
}

static int Ctrl(int argc, char** argv) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), ready, child, program;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  DWORD mode = 7, before, controlCode, code, waited, group;
  int blocked, alive, breakSeen;
  char self[MAX_PATH];
  FILE* report;
  if (argc < 4) return 2;
  SetConsoleCtrlHandler(Handled, TRUE);

  /* The control: a child without a handler, ended by the event. */
  ready = CreateEventA(&inherit, TRUE, FALSE, NULL);
  snprintf(commandLine, sizeof commandLine, "console_probe.exe sleep %llu", (unsigned long long)(UINT_PTR)ready);
  GetModuleFileNameA(NULL, self, sizeof self);
  child = Start(self);
  WaitForSingleObject(ready, 30000);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  controlCode = ExitCodeOf(child, 20000);
  if (controlCode == 0xFFFFFFFF) TerminateProcess(child, 1);

  /* Whether CTRL_BREAK_EVENT reaches a handler here: sent to a child of a
   * group of its own whose handler sets "broke". (Wine sends the processes
   * SIGQUIT instead, which runs no handler and ends a thread: under Wine 10
   * the one that would report.) */
  ResetEvent(ready);
  broke = CreateEventA(&inherit, TRUE, FALSE, NULL);
  snprintf(commandLine, sizeof commandLine, "console_probe.exe break %llu %llu", (unsigned long long)(UINT_PTR)ready,
           (unsigned long long)(UINT_PTR)broke);
  child = StartWith(self, CREATE_NEW_PROCESS_GROUP, &group);
  WaitForSingleObject(ready, 30000);
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group);
  breakSeen = WaitForSingleObject(broke, 5000) == WAIT_OBJECT_0;
  TerminateProcess(child, 1);
  CloseHandle(child);

  /* The program, once its console set-up has set the input mode to 0. */
  SetConsoleMode(in, 7);
  GetConsoleMode(in, &mode);
  before = mode;
  JoinArguments(argc, argv, 3);
  program = Start(argv[3]);
  for (waited = 0; waited < 30000 && GetConsoleMode(in, &mode) && mode != 0; waited += 10) Sleep(10);
  blocked = WaitForSingleObject(program, 500) == WAIT_TIMEOUT;
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (breakSeen) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
  alive = WaitForSingleObject(program, 1000) == WAIT_TIMEOUT;
  CloseHandle(CreateFileA("drain", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
  code = ExitCodeOf(program, 30000);

  report = fopen(argv[2], "wb");
  if (report == NULL) return 2;
  fprintf(report, "control-exit %08lx\nbreak-seen %d\n", controlCode, breakSeen);
  fprintf(report, "input-mode-before %lu\ninput-mode %lu\n", before, mode);
  fprintf(report, "blocked %d\nalive-after-events %d\n", blocked, alive);
  fprintf(report, "exit %08lx\n", code);
  fclose(report);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "sleep") == 0) {
    SetEvent((HANDLE)(UINT_PTR)strtoull(argv[2], NULL, 10));
    Sleep(INFINITE);
  }
  if (argc >= 4 && strcmp(argv[1], "break") == 0) {
    /* A new group starts with Ctrl+C ignored; Ctrl+Break still comes. */
    broke = (HANDLE)(UINT_PTR)strtoull(argv[3], NULL, 10);
    SetConsoleCtrlHandler(BreakSeen, TRUE);
    SetEvent((HANDLE)(UINT_PTR)strtoull(argv[2], NULL, 10));
    Sleep(INFINITE);
  }
  if (argc >= 2 && strcmp(argv[1], "state") == 0) return State(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "ctrl") == 0) return Ctrl(argc, argv);
  return 2;
}
