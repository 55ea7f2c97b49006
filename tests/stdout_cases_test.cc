// The shared command-line table on the fake console (the native and Windows
// runners read the same table).
#include <gtest/gtest.h>

#include "fake/cases.h"
#include "fake/run.h"

namespace {

TEST(StdOutCases, EveryCommandLineGivesItsLineOrNothing) {
  std::vector<fake::StdOutCase> cases = fake::StdOutCases(DOTFOLD_SOURCE_DIR "/tests/cases/stdout_cases.txt");
  ASSERT_GT(cases.size(), 40u);
  for (const fake::StdOutCase& c : cases) {
    fake::Outcome o = fake::RunWithStdOutRedirected(fake::JoinArguments(c.arguments));
    EXPECT_EQ(o.stdOut, c.stdOut) << "table line " << c.line;
    EXPECT_EQ(o.exitCode, 0) << "table line " << c.line;
  }
}

}  // namespace
