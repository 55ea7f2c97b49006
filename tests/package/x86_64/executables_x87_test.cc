// The x86-64 executables as they ship, native dotfold and Dotfold.exe, hold no
// x87 arithmetic: the conversion is integer code in both, and the x87 unit
// serves only the tests. Read from the disassembly of the whole file, so the C
// library linked into it counts too. Built on x86 and x86-64 only.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "command_output.h"

namespace {

struct Disassembly {
  int instructions = 0;
  std::map<std::string, int> x87;  // every x87 mnemonic found, with its count
};

// Every x87 instruction in the file's code: each mnemonic that begins with "f"
// (in this syntax only the x87's do) other than fxsave and fxrstor, which save
// the SSE state as a whole.
Disassembly Disassemble(const std::string& file) {
  Disassembly found;
  std::istringstream lines(
      CommandOutput(std::string(DOTFOLD_OBJDUMP) + " -d --no-show-raw-insn '" + file + "'"));
  for (std::string line; std::getline(lines, line);) {
    // An instruction line: "  140001000:\tmnemonic operands".
    size_t tab = line.find(":\t");
    if (tab == std::string::npos || line.compare(0, 2, "  ") != 0) continue;
    std::istringstream instruction(line.substr(tab + 2));
    std::string mnemonic;
    if (!(instruction >> mnemonic)) continue;
    ++found.instructions;
    if (mnemonic[0] == 'f' && mnemonic.compare(0, 6, "fxsave") != 0 && mnemonic.compare(0, 7, "fxrstor") != 0)
      ++found.x87[mnemonic];
  }
  return found;
}

std::string Listed(const std::map<std::string, int>& mnemonics) {
  std::string list;
  for (const auto& [mnemonic, count] : mnemonics) list += " " + mnemonic + " x" + std::to_string(count);
  return list.empty() ? " none" : list;
}

TEST(ExecutablesX87, NativeDotfoldHoldsNoX87InstructionAtAll) {
  Disassembly found = Disassemble(DOTFOLD_NATIVE_FILE);
  ASSERT_GT(found.instructions, 1000) << "no code read from " << DOTFOLD_NATIVE_FILE;
  EXPECT_TRUE(found.x87.empty()) << "x87 instructions:" << Listed(found.x87);
}

TEST(ExecutablesX87, DotfoldExeHoldsNoX87ArithmeticOnlyTheCRunTimesReset) {
  Disassembly found = Disassemble(DOTFOLD_WINDOWS_EXE);
  ASSERT_GT(found.instructions, 1000) << "no code read from " << DOTFOLD_WINDOWS_EXE;
  // The C run time's start-up resets the unit once (mingw-w64's _fpreset, an
  // fninit), which computes nothing; no other x87 instruction may be there.
  std::map<std::string, int> beyondReset = found.x87;
  beyondReset.erase("fninit");
  EXPECT_TRUE(beyondReset.empty()) << "x87 instructions:" << Listed(beyondReset);
}

}  // namespace
