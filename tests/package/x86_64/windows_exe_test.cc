// The Windows executable as the cross build makes it: a stripped 64-bit PE that
// imports no DLL beyond KERNEL32 and the C run time that every Windows has.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "command_output.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(WindowsExecutable, IsA64BitPeThatImportsOnlySystemDlls) {
  const std::string exe = DOTFOLD_WINDOWS_EXE;
  if (exe.empty()) GTEST_SKIP() << "no Dotfold.exe: mingw-w64 was not found when the build was configured";
  ASSERT_TRUE(Exists(exe)) << exe << " is missing: the native build makes it (target dotfold_windows_exe)";
  ASSERT_TRUE(Exists(DOTFOLD_OBJDUMP)) << "objdump for PE files not found";
  const std::string dump = CommandOutput(std::string(DOTFOLD_OBJDUMP) + " -p '" + exe + "'");
  EXPECT_NE(dump.find("file format pei-x86-64"), std::string::npos) << dump.substr(0, 300);
  // It ships as it is built, without its symbol table: the ZIP holds this file.
  EXPECT_NE(dump.find("symbols stripped"), std::string::npos) << dump.substr(0, 300);

  std::set<std::string> dlls;
  const std::string marker = "DLL Name: ";
  for (size_t at = dump.find(marker); at != std::string::npos; at = dump.find(marker, at + 1)) {
    size_t start = at + marker.size();
    dlls.insert(Upper(dump.substr(start, dump.find('\n', start) - start)));
  }
  // KERNEL32 for the tool, and the C run time that ships with Windows. Not
  // VERSION: the tool loads it only when it shows a version, so that a run
  // that shows none starts as fast as a bare console program.
  const std::set<std::string> allowed = {"KERNEL32.DLL", "MSVCRT.DLL"};
  EXPECT_TRUE(dlls.count("KERNEL32.DLL")) << "no import table read";
  for (const std::string& dll : dlls) EXPECT_TRUE(allowed.count(dll)) << "imports " << dll;
}

}  // namespace
