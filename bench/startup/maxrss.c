/* maxrss COMMAND [ARG...]
 *
 * Runs COMMAND with this process's standard descriptors, waits for it and
 * prints two figures for its peak resident set to standard error:
 *   maxrss_kb N   getrusage(RUSAGE_CHILDREN) ru_maxrss
 *   vmhwm_kb N    VmHWM of /proc/PID/status, read at the command's exit
 * Exits with the command's status.
 *
 * Linux folds the forked copy of this process (before exec) into the child's
 * ru_maxrss, so that figure never drops below this program's own size: it is
 * an upper bound, and the C baseline run through it shows the floor. VmHWM
 * belongs to the command's own address space alone; it is read while the
 * command is held at its exit by ptrace (PTRACE_O_TRACEEXIT), and is reported
 * as -1 where tracing is not allowed. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long ReadVmHwm(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "r");
  if (status == NULL) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kb = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(status);
  return kb;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: maxrss COMMAND [ARG...]\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("maxrss: fork");
    return 2;
  }
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);  /* stops at exec when allowed */
    execvp(argv[1], argv + 1);
    perror("maxrss: exec");
    _exit(127);
  }
  long hwm = -1;
  int traced = 0;
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, 0) < 0) {
      if (errno == EINTR) continue;
      perror("maxrss: waitpid");
      return 2;
    }
    if (!WIFSTOPPED(status)) break;
    int signal = WSTOPSIG(status);
    int event = status >> 16;
    int pass = 0;
    if (signal == SIGTRAP && event == 0 && !traced) {
      traced = 1;  /* the stop after exec */
      ptrace(PTRACE_SETOPTIONS, child, NULL, (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      hwm = ReadVmHwm(child);
    } else {
      pass = signal;  /* a real signal for the command */
    }
    ptrace(PTRACE_CONT, child, NULL, (void *)(long)pass);
  }
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  fprintf(stderr, "maxrss_kb %ld\nvmhwm_kb %ld\n", usage.ru_maxrss, hwm);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
