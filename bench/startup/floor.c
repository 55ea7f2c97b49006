/* The floor for the start-up figures: the least any program can do to print
 * the address line, one write(2) to standard output and exit(2), with no C
 * library, no start files and no relocations. Built static with -nostdlib;
 * x86-64 Linux only (system call numbers 1 and 60, arguments in rdi, rsi, rdx).
 */
#if !defined(__x86_64__) || !defined(__linux__)
#error "the floor program makes x86-64 Linux system calls"
#endif

static const char kLine[] = "192.168.0.1\r\n";

static long SystemCall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

void _start(void) {
  SystemCall3(1, 1, (long)kLine, (long)(sizeof kLine - 1));
  SystemCall3(60, 0, 0, 0);
  for (;;) {
  }
}
