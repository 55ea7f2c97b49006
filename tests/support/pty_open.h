/* The one opener of a pseudo-terminal, for the tests' pty session and the
 * benchmarks' timing harness (bench/startup/rounds.c, which is C). */
#ifndef DOTFOLD_TESTS_SUPPORT_PTY_OPEN_H
#define DOTFOLD_TESTS_SUPPORT_PTY_OPEN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new pseudo-terminal of columns x rows: its master end in *master (closed
 * on exec) and the path of its slave end in path[0, size). The slave is not
 * opened: the first process to open it in a session of its own, without
 * O_NOCTTY, gets it as its controlling terminal. 0 on success; -1 with errno
 * set, and nothing left open, on failure. */
int PtyOpen(int columns, int rows, int *master, char *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* DOTFOLD_TESTS_SUPPORT_PTY_OPEN_H */
