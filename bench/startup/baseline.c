/* The floor for start-up figures: a static C program that prints one fixed
 * line and ends. dotfold's whole-process time is compared against this. */
#include <stdio.h>

int main(void) {
  fputs("192.168.0.1\r\n", stdout);
  return 0;
}
