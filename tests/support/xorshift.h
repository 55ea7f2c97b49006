// The tests' source of generated inputs: Marsaglia's 32-bit xorshift, from a
// fixed seed, so that every run of a test sees the same inputs.
#ifndef DOTFOLD_TESTS_XORSHIFT_H
#define DOTFOLD_TESTS_XORSHIFT_H

#include <stdint.h>

struct XorShift {
  uint32_t state;  // never 0
  uint32_t operator()() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

#endif  // DOTFOLD_TESTS_XORSHIFT_H
