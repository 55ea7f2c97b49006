// The Windows executable as the cross build makes it: a stripped 64-bit PE.
// Which DLLs it may import is the hardening check's (hardening.py pe,
// package_hardening).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "command_output.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

TEST(WindowsExecutable, IsAStripped64BitPe) {
  const std::string exe = DOTFOLD_WINDOWS_EXE;
  if (exe.empty()) GTEST_SKIP() << "no Dotfold.exe: DOTFOLD_WINDOWS_EXE is empty";
  ASSERT_TRUE(Exists(exe)) << exe << " is missing: the windows preset builds it (cmake --workflow --preset windows)";
  ASSERT_TRUE(Exists(DOTFOLD_OBJDUMP)) << "objdump for PE files not found";
  const std::string dump = CommandOutput(std::string(DOTFOLD_OBJDUMP) + " -p '" + exe + "'");
  EXPECT_NE(dump.find("file format pei-x86-64"), std::string::npos) << dump.substr(0, 300);
  // It ships as it is built, without its symbol table: the ZIP holds this file.
  EXPECT_NE(dump.find("symbols stripped"), std::string::npos) << dump.substr(0, 300);
}

}  // namespace
