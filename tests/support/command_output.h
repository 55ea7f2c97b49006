// What a shell command writes to standard output, for the tests that read the
// built executables with binutils.
#ifndef DOTFOLD_TESTS_COMMAND_OUTPUT_H
#define DOTFOLD_TESTS_COMMAND_OUTPUT_H

#include <stdio.h>

#include <string>

// Everything the command wrote to its standard output; "" when it could not run.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

#endif  // DOTFOLD_TESTS_COMMAND_OUTPUT_H
