// The floating-point environment of the number reader and the address conversion, set once at start-up.
#include "convert/float_env.h"

#if !(defined(__i386__) || defined(__x86_64__))
#error "SetFloatEnvironment loads the x87 control word: build for x86 or x86-64"
#endif

void SetFloatEnvironment() {
  // x87 control word 0x037F: bits 0-5 set (every exception masked), bit 6 reserved
  // (set), precision control 11 (64-bit significand), rounding control 00 (to
  // nearest, ties to even), infinity control 0.
  static const unsigned short ControlWord = 0x037F;
  __asm__ __volatile__("fldcw %0" : : "m"(ControlWord));
}
