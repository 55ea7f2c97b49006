// The stack protector in the musl executable as it ships: every function that
// loads the guard checks it before it returns. A function that never returns
// loads it and never checks it, and an optimising link that inlines a step of
// the run into such a function leaves that step's arrays unchecked. Read from
// the x86-64 disassembly, where the guard is the thread's word at %fs:0x28.
#if defined(__x86_64__)
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "command_output.h"

namespace {

struct GuardUse {
  bool loads = false;
  bool checks = false;
};

// Each function of the disassembly ("0000000000001040 <name>:" then its
// instructions), with its cold part (name.cold) counted as its own.
std::map<std::string, GuardUse> GuardUses(const std::string& file) {
  std::map<std::string, GuardUse> uses;
  std::istringstream lines(CommandOutput(std::string(DOTFOLD_OBJDUMP) + " -d --no-show-raw-insn '" + file + "'"));
  std::string function;
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.find(" <");
    if (open != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0) {
      function = line.substr(open + 2, line.size() - open - 4);
      size_t cold = function.find(".cold");
      if (cold != std::string::npos) function.erase(cold);
      continue;
    }
    if (function.empty() || line.find(":\t") == std::string::npos) continue;
    if (line.find("%fs:0x28") != std::string::npos) uses[function].loads = true;
    if (line.find("<__stack_chk_fail>") != std::string::npos) uses[function].checks = true;
  }
  return uses;
}

TEST(StackGuard, EveryFunctionThatLoadsTheGuardChecksIt) {
  std::map<std::string, GuardUse> uses = GuardUses(DOTFOLD_NATIVE_FILE);
  int guarded = 0;
  std::string unchecked;
  for (const auto& [function, use] : uses) {
    if (!use.loads) continue;
    ++guarded;
    if (!use.checks) unchecked += " " + function;
  }
  // The tool's functions with arrays or address-taken locals, and the C
  // library's: dozens. None means the disassembly named no function.
  ASSERT_GT(guarded, 10) << "no guarded function found in " << DOTFOLD_NATIVE_FILE;
  EXPECT_TRUE(unchecked.empty()) << "load the guard and never check it:" << unchecked;
}

}  // namespace
#endif
