// The floating-point environment the conversion depends on.
#ifndef DOTFOLD_CONVERT_FLOAT_ENV_H
#define DOTFOLD_CONVERT_FLOAT_ENV_H

// Sets up, once at start-up, what the chosen extended arithmetic needs: for the
// x87 unit its control word (64-bit significand, round to nearest with ties to
// even, every exception masked); the integer code needs nothing.
void SetFloatEnvironment();

#endif  // DOTFOLD_CONVERT_FLOAT_ENV_H
