/* rounds: whole-process timings in paired, shuffled rounds; peak memory; a
 * look at what a command prints.
 *
 *   rounds [-e FILE] [-k] [-n ROUNDS] [-w WARMUP] [-s SEED] COMMAND [:: COMMAND]...
 *     Times every COMMAND once a round, in a new random order each round, and
 *     prints one line a round: each command's wall-clock time in nanoseconds,
 *     in the order the commands were given. WARMUP rounds (default 10) run
 *     first and are not printed; ROUNDS defaults to 1000. A run's time is
 *     taken with clock_gettime(CLOCK_MONOTONIC) right before posix_spawn and
 *     right after wait4 reaps the command (on a pseudo-terminal, after its
 *     output is drained as well): no shell and no fork of this process is in
 *     it, and the terminal is made before the clock starts. A command that
 *     ends with a status other than 0 stops the whole measurement; with -k
 *     it is reported on standard error, its round is dropped (a line
 *     "# dropped round N" says so) and another round is run in its place,
 *     up to a tenth of the rounds.
 *   rounds -m [-n RUNS] COMMAND [:: COMMAND]...
 *     Runs each command RUNS times (default 1) and prints, a run, the command's
 *     number, VmHWM (KB) and wait4's ru_maxrss (KB). VmHWM is read from
 *     /proc/PID/status while the command is held at its exit by ptrace
 *     (PTRACE_O_TRACEEXIT): it is the command's own address space alone.
 *     ru_maxrss is shown beside it only as the upper bound it is: exec folds
 *     the high-water mark of the address space it replaces (here a forked copy
 *     of this program) into it.
 *   rounds -x COMMAND
 *     Runs the command once and copies its standard output (on a
 *     pseudo-terminal, everything it drew there) to this program's.
 *
 * COMMAND is [-t] PROGRAM [ARG...], PROGRAM a path (no PATH search). Without
 * -t its standard input, output and error are /dev/null (-x: output to a
 * pipe; -e FILE, given before the commands: error appended to FILE, for a look
 * at why a command failed). With -t they are the slave side of a new pseudo-terminal of 80 x 24,
 * its controlling terminal in a session of its own; this program reads the
 * master side and drops what is drawn. It answers nothing: dotfold sends a
 * terminal no question.
 *
 * An ARG written @FILE stands for the arguments held in FILE, each ended by a
 * NUL byte, so a command line of a megabyte needs no room on this program's
 * own one; @@ stands for a single @ at the start of an argument. The same
 * arguments reach every command (the kernel's limit is on each command's
 * line alone).
 *
 * Only for commands that are not shells: nothing here reaches a live
 * terminal. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "pty_open.h" /* tests/support */

extern char **environ;

typedef struct {
  char **argv; /* argv[0] is the program */
  int onPty;
} Command;

static int NullFd = -1;
static int ErrorFd = -1; /* -e FILE, else NullFd */

static void Die(const char *what) {
  fprintf(stderr, "rounds: %s: %s\n", what, strerror(errno));
  exit(2);
}

static void DieWith(const char *what) {
  fprintf(stderr, "rounds: %s\n", what);
  exit(2);
}

static void *Allocate(size_t size) {
  void *memory = malloc(size);
  if (memory == NULL) Die("malloc");
  return memory;
}

static int64_t Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* ---- Arguments ---------------------------------------------------------- */

/* The arguments of FILE, each ended by a NUL (a last one without its NUL
 * counts too), appended to *list. */
static void ReadArguments(const char *path, char ***list, size_t *count, size_t *room) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  struct stat info;
  if (fstat(fd, &info) != 0) Die(path);
  size_t size = (size_t)info.st_size;
  char *bytes = Allocate(size + 1);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die(path);
    got += (size_t)n;
  }
  close(fd);
  bytes[size] = 0;
  for (size_t at = 0; at < size;) {
    if (*count + 1 >= *room) {
      *room = *room * 2 + 16;
      *list = realloc(*list, *room * sizeof **list);
      if (*list == NULL) Die("realloc");
    }
    (*list)[(*count)++] = bytes + at;
    at += strlen(bytes + at) + 1;
  }
}

/* Splits ARGV at "::" into commands, each [-t] PROGRAM ARG... */
static Command *ParseCommands(int argc, char **argv, size_t *commandCount) {
  Command *commands = Allocate(((size_t)argc + 1) * sizeof *commands);
  size_t made = 0;
  int at = 0;
  while (at < argc) {
    Command *command = &commands[made];
    command->onPty = 0;
    if (strcmp(argv[at], "-t") == 0) {
      command->onPty = 1;
      ++at;
    }
    size_t count = 0, room = 16;
    char **list = Allocate(room * sizeof *list);
    for (; at < argc && strcmp(argv[at], "::") != 0; ++at) {
      const char *word = argv[at];
      if (word[0] == '@' && word[1] != '@' && count > 0) {
        ReadArguments(word + 1, &list, &count, &room);
        continue;
      }
      if (count + 1 >= room) {
        room *= 2;
        list = realloc(list, room * sizeof *list);
        if (list == NULL) Die("realloc");
      }
      list[count++] = (char *)(word[0] == '@' && word[1] == '@' ? word + 1 : word);
    }
    if (count == 0) DieWith("a command without a program");
    list[count] = NULL;
    command->argv = list;
    ++made;
    if (at < argc) ++at; /* the "::" */
  }
  if (made == 0) DieWith("no command given");
  *commandCount = made;
  return commands;
}

/* ---- The pseudo-terminal ------------------------------------------------ */

typedef struct {
  int master;
  char slave[64];
} Terminal;

static void OpenTerminal(Terminal *terminal) {
  memset(terminal, 0, sizeof *terminal);
  if (PtyOpen(80, 24, &terminal->master, terminal->slave, sizeof terminal->slave) != 0) Die("PtyOpen");
}

static void WriteAll(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("write");
    bytes += n;
    count -= (size_t)n;
  }
}

/* Reads what the command drew, copying it to copyTo (when >= 0). False once
 * every slave descriptor is closed and all is read (EIO). */
static int PlayTerminal(Terminal *terminal, int copyTo) {
  char buffer[4096];
  ssize_t got = read(terminal->master, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return 1;
  if (got <= 0) return 0;
  if (copyTo >= 0) WriteAll(copyTo, buffer, (size_t)got);
  return 1;
}

/* ---- Starting a command ------------------------------------------------- */

typedef struct {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
} Spawning;

/* Everything posix_spawn needs, made before the clock starts. Standard
 * output goes to OUT (or /dev/null when -1), unless on the terminal. */
static void PrepareSpawn(Spawning *spawning, const Terminal *terminal, int out) {
  if (posix_spawn_file_actions_init(&spawning->actions) != 0) DieWith("posix_spawn_file_actions_init");
  if (posix_spawnattr_init(&spawning->attributes) != 0) DieWith("posix_spawnattr_init");
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (terminal != NULL) {
    /* A session of its own, so that opening the slave makes it the
     * controlling terminal (glibc calls setsid before the file actions). */
    flags |= POSIX_SPAWN_SETSID;
    posix_spawn_file_actions_addopen(&spawning->actions, 0, terminal->slave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&spawning->actions, 0, 1);
    posix_spawn_file_actions_adddup2(&spawning->actions, 0, 2);
  } else {
    posix_spawn_file_actions_adddup2(&spawning->actions, NullFd, 0);
    posix_spawn_file_actions_adddup2(&spawning->actions, out >= 0 ? out : NullFd, 1);
    posix_spawn_file_actions_adddup2(&spawning->actions, ErrorFd, 2);
  }
  sigset_t none, usual;
  sigemptyset(&none);
  sigemptyset(&usual);
  const int defaults[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ};
  for (size_t i = 0; i < sizeof defaults / sizeof defaults[0]; ++i) sigaddset(&usual, defaults[i]);
  posix_spawnattr_setsigmask(&spawning->attributes, &none);
  posix_spawnattr_setsigdefault(&spawning->attributes, &usual);
  posix_spawnattr_setflags(&spawning->attributes, flags);
}

static void ReleaseSpawn(Spawning *spawning) {
  posix_spawn_file_actions_destroy(&spawning->actions);
  posix_spawnattr_destroy(&spawning->attributes);
}

static pid_t Spawn(const Command *command, Spawning *spawning) {
  pid_t pid;
  int error = posix_spawn(&pid, command->argv[0], &spawning->actions, &spawning->attributes, command->argv, environ);
  if (error != 0) {
    errno = error;
    Die(command->argv[0]);
  }
  return pid;
}

static int Reap(pid_t pid, struct rusage *usage) {
  int status;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) Die("wait4");
  }
  return status;
}

/* Says on standard error how a command failed. */
static void ReportFailure(const Command *command, int status) {
  fputs("rounds:", stderr);
  for (int i = 0; i < 3 && command->argv[i] != NULL; ++i) fprintf(stderr, " %.60s", command->argv[i]);
  if (WIFEXITED(status))
    fprintf(stderr, " ended with exit code %d\n", WEXITSTATUS(status));
  else
    fprintf(stderr, " ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

static int Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

/* A failed command stops everything. */
static void CheckStatus(const Command *command, int status) {
  if (Succeeded(status)) return;
  ReportFailure(command, status);
  exit(2);
}

/* ---- The three modes ---------------------------------------------------- */

/* One timed run, in nanoseconds; -1 when the command failed and
 * KEEPGOING. A command off the terminal keeps its prepared spawning from one
 * run to the next. */
static int64_t TimedRun(const Command *command, Spawning *prepared, int keepGoing) {
  Terminal terminal;
  Spawning fresh;
  Spawning *spawning = prepared;
  if (command->onPty) {
    OpenTerminal(&terminal);
    PrepareSpawn(&fresh, &terminal, -1);
    spawning = &fresh;
  }
  struct rusage usage;
  int64_t start = Now();
  pid_t pid = Spawn(command, spawning);
  /* posix_spawn returns once the command is running its own program, its
   * slave descriptors open: EIO on the master means it has gone. */
  if (command->onPty)
    while (PlayTerminal(&terminal, -1)) {
    }
  int status = Reap(pid, &usage);
  int64_t elapsed = Now() - start;
  if (command->onPty) {
    close(terminal.master);
    ReleaseSpawn(&fresh);
  }
  if (keepGoing && !Succeeded(status)) {
    ReportFailure(command, status);
    return -1;
  }
  CheckStatus(command, status);
  return elapsed;
}

static uint64_t Random(uint64_t *state) {
  uint64_t x = *state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  return x * 0x2545F4914F6CDD1DULL;
}

static void TimeRounds(Command *commands, size_t count, long rounds, long warmup, uint64_t seed, int keepGoing) {
  Spawning *prepared = Allocate(count * sizeof *prepared);
  for (size_t i = 0; i < count; ++i)
    if (!commands[i].onPty) PrepareSpawn(&prepared[i], NULL, -1);
  size_t *order = Allocate(count * sizeof *order);
  int64_t *times = Allocate(count * sizeof *times);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  uint64_t state = seed != 0 ? seed : 0x9E3779B97F4A7C15ULL;
  printf("# rounds %ld warmup %ld commands %zu seed %llu\n", rounds, warmup, count, (unsigned long long)seed);
  long dropped = 0;
  for (long round = -warmup; round < rounds; ++round) {
    for (size_t i = count; i > 1; --i) { /* Fisher-Yates */
      size_t j = (size_t)(Random(&state) % i);
      size_t swap = order[i - 1];
      order[i - 1] = order[j];
      order[j] = swap;
    }
    int failed = 0;
    for (size_t i = 0; i < count; ++i) {
      times[order[i]] = TimedRun(&commands[order[i]], &prepared[order[i]], keepGoing);
      if (times[order[i]] < 0) failed = 1;
    }
    if (failed) {
      printf("# dropped round %ld\n", round);
      if (++dropped > rounds / 10 + 5) DieWith("too many runs failed");
      if (round >= 0) ++rounds; /* a round in place of it */
      continue;
    }
    if (round < 0) continue;
    for (size_t i = 0; i < count; ++i) printf(i == 0 ? "%lld" : " %lld", (long long)times[i]);
    putchar('\n');
  }
  if (fflush(stdout) != 0) Die("stdout");
}

static long ReadVmHwm(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "re");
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

/* One run under ptrace, held at its exit for VmHWM. Forked, not spawned:
 * PTRACE_TRACEME has to come from the child. */
static void TracedRun(const Command *command, long *hwm, long *maxrss) {
  Terminal terminal;
  if (command->onPty) OpenTerminal(&terminal);
  pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    if (command->onPty) {
      int fd = -1;
      if (setsid() < 0 || (fd = open(terminal.slave, O_RDWR)) < 0) _exit(126);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
    } else {
      dup2(NullFd, 0);
      dup2(NullFd, 1);
      dup2(ErrorFd, 2);
    }
    ptrace(PTRACE_TRACEME, 0, NULL, NULL); /* a stop after exec, where tracing is allowed */
    execve(command->argv[0], command->argv, environ);
    _exit(127);
  }
  *hwm = -1;
  int traced = 0, ended = 0, drained = !command->onPty, status = 0;
  struct rusage usage;
  while (!ended || !drained) {
    if (!drained) {
      struct pollfd wait = {terminal.master, POLLIN, 0};
      if (ended || poll(&wait, 1, 10) > 0) drained = !PlayTerminal(&terminal, -1);
    }
    if (ended) continue;
    pid_t got = wait4(child, &status, drained ? 0 : WNOHANG, &usage);
    if (got < 0 && errno != EINTR) Die("wait4");
    if (got <= 0) continue;
    if (!WIFSTOPPED(status)) {
      ended = 1;
      continue;
    }
    int signal = WSTOPSIG(status), event = status >> 16, pass = 0;
    if (signal == SIGTRAP && event == 0 && !traced) {
      traced = 1; /* the stop after exec */
      ptrace(PTRACE_SETOPTIONS, child, NULL, (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      *hwm = ReadVmHwm(child);
    } else {
      pass = signal; /* a real signal for the command */
    }
    ptrace(PTRACE_CONT, child, NULL, (void *)(long)pass);
  }
  if (command->onPty) close(terminal.master);
  CheckStatus(command, status);
  *maxrss = usage.ru_maxrss;
}

static void ShowOutput(const Command *command) {
  Terminal terminal;
  Spawning spawning;
  int pipe_fds[2] = {-1, -1};
  if (command->onPty) {
    OpenTerminal(&terminal);
    PrepareSpawn(&spawning, &terminal, -1);
  } else {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) Die("pipe2");
    PrepareSpawn(&spawning, NULL, pipe_fds[1]);
  }
  pid_t pid = Spawn(command, &spawning);
  if (command->onPty) {
    while (PlayTerminal(&terminal, 1)) {
    }
  } else {
    close(pipe_fds[1]);
    char buffer[4096];
    for (;;) {
      ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      WriteAll(1, buffer, (size_t)got);
    }
  }
  struct rusage usage;
  CheckStatus(command, Reap(pid, &usage));
}

static long Number(const char *text, const char *what) {
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || value < 0) {
    fprintf(stderr, "rounds: %s must be a number, not '%s'\n", what, text);
    exit(2);
  }
  return value;
}

/* FD, moved clear of the standard descriptors it is copied onto. */
static int AboveStandard(int fd, const char *what) {
  if (fd < 0) Die(what);
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) Die(what);
  return moved;
}

int main(int argc, char **argv) {
  enum { kTime, kMemory, kShow } mode = kTime;
  long rounds = -1, warmup = 10;
  uint64_t seed = 0;
  const char *errorPath = NULL;
  int keepGoing = 0;
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && strcmp(argv[at], "-t") != 0; ++at) {
    const char *option = argv[at];
    if (strcmp(option, "-m") == 0) {
      mode = kMemory;
    } else if (strcmp(option, "-k") == 0) {
      keepGoing = 1;
    } else if (strcmp(option, "-x") == 0) {
      mode = kShow;
    } else if (at + 1 < argc && strcmp(option, "-n") == 0) {
      rounds = Number(argv[++at], "-n");
    } else if (at + 1 < argc && strcmp(option, "-w") == 0) {
      warmup = Number(argv[++at], "-w");
    } else if (at + 1 < argc && strcmp(option, "-e") == 0) {
      errorPath = argv[++at];
    } else if (at + 1 < argc && strcmp(option, "-s") == 0) {
      seed = (uint64_t)Number(argv[++at], "-s");
    } else {
      fprintf(stderr,
              "usage: rounds [-e FILE] [-k] [-n ROUNDS] [-w WARMUP] [-s SEED] COMMAND [:: COMMAND]...\n"
              "       rounds [-e FILE] -m [-n RUNS] COMMAND [:: COMMAND]...\n"
              "       rounds [-e FILE] -x COMMAND\n"
              "COMMAND: [-t] PROGRAM [ARG | @FILE]...\n");
      return 2;
    }
  }
  size_t count;
  Command *commands = ParseCommands(argc - at, argv + at, &count);
  NullFd = AboveStandard(open("/dev/null", O_RDWR | O_CLOEXEC), "/dev/null");
  ErrorFd = NullFd;
  if (errorPath != NULL)
    ErrorFd = AboveStandard(open(errorPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), errorPath);
  if (mode == kShow) {
    if (count != 1) DieWith("-x shows one command");
    ShowOutput(&commands[0]);
    return 0;
  }
  if (mode == kMemory) {
    long runs = rounds < 0 ? 1 : rounds;
    for (long run = 0; run < runs; ++run)
      for (size_t i = 0; i < count; ++i) {
        long hwm, maxrss;
        TracedRun(&commands[i], &hwm, &maxrss);
        printf("%zu %ld %ld\n", i + 1, hwm, maxrss);
      }
    return fflush(stdout) == 0 ? 0 : 2;
  }
  if (seed == 0) seed = (uint64_t)Now() ^ ((uint64_t)getpid() << 32);
  TimeRounds(commands, count, rounds < 0 ? 1000 : rounds, warmup, seed, keepGoing);
  return 0;
}
