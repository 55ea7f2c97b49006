/* pty_run [-r] [-o] COMMAND [ARG...]
 *
 * Runs COMMAND on the slave side of a new pseudo-terminal (80 x 24) as its
 * standard input, output and error, and plays the terminal on the master side:
 * every cursor-position query (ESC [ 6 n) it reads is answered with ESC [ 5 ; 1 R,
 * every device-attributes query (ESC [ c) with ESC [ ? 6 2 ; 2 2 c,
 * everything else is read and dropped. Ends when the command has ended and its
 * output is drained, with the command's exit status (128 + signal when killed).
 * With -r, prints the command's peak resident set to standard error as
 * "maxrss_kb N" (from wait4; Linux folds this process's forked copy into it,
 * so it is an upper bound). With -o, copies what the command drew to standard
 * output, for a look at it.
 *
 * Only for driving a command that is not a shell: nothing here ever reaches a
 * live terminal. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static const char kReport[] = "\x1b[5;1R";
/* The primary device attributes of a VT220-class terminal. */
static const char kAttributes[] = "\x1b[?62;22c";

static int WriteAll(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

int main(int argc, char **argv) {
  int report_rss = 0, copy_output = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (strcmp(argv[first], "-r") == 0) {
      report_rss = 1;
    } else if (strcmp(argv[first], "-o") == 0) {
      copy_output = 1;
    } else {
      break;
    }
  }
  if (first >= argc) {
    fprintf(stderr, "usage: pty_run [-r] [-o] COMMAND [ARG...]\n");
    return 2;
  }
  struct winsize window;
  memset(&window, 0, sizeof window);
  window.ws_col = 80;
  window.ws_row = 24;
  int master;
  pid_t child = forkpty(&master, NULL, NULL, &window);
  if (child < 0) {
    perror("pty_run: forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    perror("pty_run: exec");
    _exit(127);
  }

  /* The questions may arrive split over reads: follow them byte by byte. A
   * control sequence is ESC [, parameter bytes, then one final byte. */
  enum { kIdle, kEscape, kSequence } state = kIdle;
  char params[16];
  size_t paramLength = 0;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break; /* EIO: every slave descriptor is closed */
    if (copy_output) WriteAll(1, buffer, (size_t)got);
    for (ssize_t i = 0; i < got; ++i) {
      char byte = buffer[i];
      if (byte == '\x1b') {
        state = kEscape;
      } else if (state == kEscape) {
        state = byte == '[' ? kSequence : kIdle;
        paramLength = 0;
      } else if (state == kSequence && byte >= 0x30 && byte <= 0x3f) {
        if (paramLength < sizeof params) params[paramLength++] = byte;
      } else if (state == kSequence) {
        state = kIdle;
        const char *reply = NULL;
        if (byte == 'n' && paramLength == 1 && params[0] == '6') reply = kReport;
        if (byte == 'c' && (paramLength == 0 || (paramLength == 1 && params[0] == '0'))) reply = kAttributes;
        if (reply != NULL && WriteAll(master, reply, strlen(reply)) != 0) perror("pty_run: reply");
      }
    }
  }

  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("pty_run: wait4");
      return 2;
    }
  }
  close(master);
  if (report_rss) fprintf(stderr, "maxrss_kb %ld\n", usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
