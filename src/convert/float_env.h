// The floating-point environment the conversion depends on.
#ifndef DOTFOLD_CONVERT_FLOAT_ENV_H
#define DOTFOLD_CONVERT_FLOAT_ENV_H

// Sets the x87 control word once at start-up: 64-bit significand, round to
// nearest with ties to even, every exception masked.
void SetFloatEnvironment();

#endif  // DOTFOLD_CONVERT_FLOAT_ENV_H
