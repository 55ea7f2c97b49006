/* The one opener of a pseudo-terminal (pty_open.h). */
#define _GNU_SOURCE
#include "pty_open.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* Opens the master, sets the window size and reports the slave's path, so the size is in place
   before any process opens the slave. */
int PtyOpen(int columns, int rows, int *master, char *path, size_t size) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct winsize window;
  memset(&window, 0, sizeof window);
  window.ws_col = (unsigned short)columns;
  window.ws_row = (unsigned short)rows;
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, path, size) != 0 ||
      ioctl(fd, TIOCSWINSZ, &window) != 0) {
    /* close may change errno, so the failed call's value is held across it. */
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  *master = fd;
  return 0;
}
