// The shared command-line table on the fake console (the native and Windows
// runners read the same table). The tool itself writes nothing to standard
// output for a row that only the native dotfold answers there.
#include <gtest/gtest.h>

#include "driver/cases.h"
#include "driver/run.h"

namespace {

TEST(StdOutCases, EveryCommandLineGivesItsLineOrNothing) {
  std::vector<driver::StdOutCase> cases = driver::StdOutCases(DOTFOLD_STDOUT_CASES);
  ASSERT_GT(cases.size(), 40u);
  for (const driver::StdOutCase& c : cases) {
    driver::Outcome o = driver::RunWithStdOutRedirected(driver::JoinArguments(c.arguments));
    EXPECT_EQ(o.stdOut, c.nativeOnly ? "" : c.stdOut) << "table line " << c.line;
    EXPECT_EQ(o.exitCode, 0) << "table line " << c.line;
  }
}

}  // namespace
