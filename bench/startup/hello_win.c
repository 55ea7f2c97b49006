/* The Windows floor for the start-up figures under Wine: a mingw-w64 C
 * program (msvcrt start-up, nothing else linked in) that prints the address
 * line Dotfold.exe prints, 192.168.0.1 and CR LF (the C library's text mode
 * makes the CR), and ends. */
#include <stdio.h>

int main(void) {
  fputs("192.168.0.1\n", stdout);
  return 0;
}
