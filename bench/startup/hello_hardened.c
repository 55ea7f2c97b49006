/* The hardened C hello of the start-up figures: a program that only prints
 * the address line through the C library (fputs on stdout), built by
 * scripts/bench.sh as a static-pie against musl with the shipped dotfold's
 * hardening (-fstack-protector-strong, -z relro -z now -z noexecstack
 * -z separate-code). What a hardened musl start-up costs on its own: the
 * figure that dotfold /b is held against, on x86-64 and on aarch64. */
#include <stdio.h>

int main(void) {
  fputs("192.168.0.1\r\n", stdout);
  return 0;
}
