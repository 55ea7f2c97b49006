/* long_line [-w LENGTH] BYTES WORD COMMAND [ARG...]
 *
 * Runs COMMAND WORD... ARG...: WORD repeated after the command name, as many
 * times as it takes for the command line (every argument joined by one space)
 * to reach BYTES, then the ARGs; BYTES 0 adds none. With -w, WORD is padded with 'x' to LENGTH
 * bytes first (a long word would not fit on this program's own command line
 * when a benchmark tool runs it). The command replaces this program (execvp),
 * so a timing of `long_line ...` is the command's run plus this program's
 * short start, the same for every BYTES.
 *
 * Linux limits the arguments and environment of a new program to a quarter of
 * the stack limit (at most 6 MB, pointers included): the stack limit is raised
 * first so that a line of about 2 MB of short words fits. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv) {
  size_t pad = 0;
  if (argc > 2 && strcmp(argv[1], "-w") == 0) {
    pad = strtoul(argv[2], NULL, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: long_line [-w LENGTH] BYTES WORD COMMAND [ARG...]\n");
    return 2;
  }
  size_t bytes = strtoul(argv[1], NULL, 10);
  const char *word = argv[2];
  if (pad > strlen(word)) {
    char *padded = malloc(pad + 1);
    if (padded == NULL) {
      perror("long_line: malloc");
      return 2;
    }
    size_t given = strlen(word);
    memcpy(padded, word, given);
    memset(padded + given, 'x', pad - given);
    padded[pad] = 0;
    word = padded;
  }
  size_t word_length = strlen(word) + 1; /* with its space */
  size_t fixed = (size_t)(argc - 3);
  size_t line = 0;
  for (int i = 3; i < argc; ++i) line += strlen(argv[i]) + 1;
  size_t words = line < bytes ? (bytes - line + word_length - 1) / word_length : 0;

  char **args = malloc((fixed + words + 1) * sizeof *args);
  if (args == NULL) {
    perror("long_line: malloc");
    return 2;
  }
  args[0] = argv[3];
  for (size_t i = 0; i < words; ++i) args[1 + i] = (char *)word;
  memcpy(args + 1 + words, argv + 4, (fixed - 1) * sizeof *args);
  args[fixed + words] = NULL;

  struct rlimit stack;
  if (getrlimit(RLIMIT_STACK, &stack) == 0) {
    rlim_t want = 64ul << 20;
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < want) want = stack.rlim_max;
    if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur < want) {
      stack.rlim_cur = want;
      setrlimit(RLIMIT_STACK, &stack);
    }
  }
  execvp(args[0], args);
  fprintf(stderr, "long_line: exec %s with a %zu-byte line: %s\n", args[0], line + words * word_length,
          strerror(errno));
  return 127;
}
