// The command tail and its arguments.
#include <gtest/gtest.h>

#include <string>

#include "cmdline/cmdline.h"
#include "cmdline_rule.h"
#include "fake/fake_console.h"
#include "test_values.h"
#include "xorshift.h"

namespace {

struct TailCase {
  std::string line;
  std::string tail;
};

TEST(CommandTail, FollowsTheProgramNameRules) {
  const TailCase cases[] = {
      {"", ""},
      {"x.exe", ""},
      {"x.exe   ", ""},
      {"x.exe 5", "5"},
      {"x.exe    5  6 ", "5  6 "},
      {"\"my x.exe\"12", "12"},          // the tail starts right after the closing quote
      {"\"my x.exe\"   12", "12"},
      {"\"x.exe\"/b", "/b"},
      {"\"my x.exe 12", ""},             // no closing quote: the name runs to the end
      {"  x.exe 5", "x.exe 5"},          // leading spaces: an empty program name
      {" x.exe 5", "x.exe 5"},           // one leading space is no different
      {" 5", "5"},
      {" /b 5", "/b 5"},
      {" ", ""},
      {"   ", ""},
      {"x.exe\t5", "\t5"},               // a tab ends the name and belongs to the tail
      {"\tx.exe 5", "5"},                // a leading tab is part of the name
      {"\x01" "x.exe\t5", "\t5"},
      {"x.exe\x01" "5", "\x01" "5"},     // so does any other control byte
      {"x\xe9.exe 5", "5"},              // bytes of 0x80 and above belong to the name
      {"x.exe \"5\" ", "\"5\" "},        // quotes and trailing spaces stay in the tail
  };
  for (const TailCase& c : cases) EXPECT_EQ(Str(FindCommandTail(V(c.line))), c.tail) << "line " << Escaped(c.line);
}

struct ArgumentCase {
  std::string tail;
  std::string first, second, third;
};

const ArgumentCase ArgumentCases[] = {
    {"a  b", "a", "b", ""},
    {"\"a b\" c", "a b", "c", ""},
    {"\"ab\"cd", "ab", "cd", ""},
    {"ab\"cd ef\"", "ab\"cd", "ef\"", ""},
    {"\"a\"\"b\"", "a", "b", ""},
    {"\"\" 5", "5", "", ""},
    {"x \"", "x", "", ""},              // an opening quote as the last byte: empty, the end
    {"\"abc", "abc", "", ""},
    {"\"a\\\"b\"", "a\\", "b\"", ""},   // backslashes mean nothing
    {"a\\\"b c", "a\\\"b", "c", ""},
    {"1\t2", "1\t2", "", ""},           // a tab is no separator
    {"a \"\" b \"\"\"\" c", "a", "b", "c"},  // "" never shifts the numbering
    {"\"\"a \"\" \"b c\"d", "a", "b c", "d"},  // a quoted argument ends at its quote
    {"   ", "", "", ""},
    {"", "", "", ""},
};

TEST(CommandArgument, SplitsOnSpacesWithQuotesOnlyAtTheStart) {
  for (const ArgumentCase& c : ArgumentCases) {
    EXPECT_EQ(Str(FindArgument(V(c.tail), 1)), c.first) << "tail " << Escaped(c.tail);
    EXPECT_EQ(Str(FindArgument(V(c.tail), 2)), c.second) << "tail " << Escaped(c.tail);
    EXPECT_EQ(Str(FindArgument(V(c.tail), 3)), c.third) << "tail " << Escaped(c.tail);
  }
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { ReleaseCommandTail(); }

  std::string Argument(uint32_t n) {
    Text t = CommandArgument(n);
    std::string s(t.bytes == nullptr ? "" : t.bytes, t.length);
    TextFree(&t);
    return s;
  }
};

TEST_F(CommandLine, TailIsTakenOnceFromTheProcessCommandLine) {
  fake::SetCommandLine("x.exe \"5\" /b ");
  TakeCommandTail();
  EXPECT_EQ(Argument(0), "\"5\" /b ");
  EXPECT_EQ(Argument(1), "5");
  EXPECT_EQ(Argument(2), "/b");
  EXPECT_EQ(Argument(3), "");
  EXPECT_EQ(Argument(4000000000u), "");
  EXPECT_EQ(fake::Count("GetCommandLineA"), 1);
}

// RunProgram's walk (1, 2, 3, ... until the first empty one) resumes where the
// previous argument ended; any other order starts again from the first byte.
// Either way the results are those of a scan from the first byte.
TEST_F(CommandLine, InOrderWalkAndFreshCallsAgree) {
  for (const ArgumentCase& c : ArgumentCases) {
    const std::string expected[] = {c.first, c.second, c.third, ""};
    fake::SetCommandLine("x.exe " + c.tail);
    TakeCommandTail();
    for (uint32_t n = 1; n <= 4; ++n) EXPECT_EQ(Argument(n), expected[n - 1]) << "in order, tail " << Escaped(c.tail) << " n " << n;
    for (uint32_t n = 4; n >= 1; --n) EXPECT_EQ(Argument(n), expected[n - 1]) << "backwards, tail " << Escaped(c.tail) << " n " << n;
    for (uint32_t n : {2u, 2u, 0u, 3u, 1u, 3u})
      EXPECT_EQ(Argument(n), n == 0 ? Str(FindCommandTail(V("x.exe " + c.tail))) : expected[n - 1])
          << "mixed, tail " << Escaped(c.tail) << " n " << n;
    ReleaseCommandTail();
  }
}

TEST_F(CommandLine, RandomTailsAndOrdersMatchTheScanFromTheStart) {
  // Tails of spaces, quotes, tabs and letters, where argument ends and dropped
  // "" pairs crowd together; the numbers asked mix the walk with jumps back
  // and forth.
  const char alphabet[] = {' ', ' ', '"', '"', 'a', 'b', '\t'};
  XorShift next{2463534242u};
  for (int round = 0; round < 2000; ++round) {
    std::string tail;
    for (uint32_t length = next() % 24; length > 0; --length) tail += alphabet[next() % sizeof alphabet];
    fake::SetCommandLine("x.exe " + tail);
    TakeCommandTail();
    const std::string taken = Str(FindCommandTail(V("x.exe " + tail)));
    for (int call = 0; call < 16; ++call) {
      uint32_t n = (next() % 4 == 0) ? next() % 14 : static_cast<uint32_t>(call + 1);
      std::string expected = n == 0 ? taken : Str(FindArgument(V(taken), n));
      ASSERT_EQ(Argument(n), expected) << "tail " << Escaped(tail) << " call " << call << " n " << n;
    }
    ReleaseCommandTail();
  }
}

TEST_F(CommandLine, LongTailsSplitAsTheOnePassRuleSays) {
  // Tails of up to 400 bytes, where spaces and quotes are dense or a run of
  // letters passes several of the reader's blocks of 16 and 64 bytes; each
  // argument is found, walking in order, where the byte-by-byte rule puts it.
  const char rare[] = {' ', ' ', '"', '\t', '\xa2', '\xa0'};
  XorShift next{521288629u};
  for (int round = 0; round < 3000; ++round) {
    const uint32_t density = 1 + next() % 100;  // about one byte in `density` is a space, a quote...
    std::string tail;
    for (uint32_t length = next() % 400; length > 0; --length)
      tail += next() % density == 0 ? rare[next() % sizeof rare] : static_cast<char>('a' + next() % 3);
    fake::SetCommandLine("x.exe " + tail);
    TakeCommandTail();
    const std::string taken = Str(FindCommandTail(V("x.exe " + tail)));
    const std::vector<std::pair<size_t, size_t>> pieces = SplitOnce(taken);
    for (uint32_t n = 1; n <= pieces.size() + 1; ++n) {
      std::string expected = n <= pieces.size() ? taken.substr(pieces[n - 1].first, pieces[n - 1].second) : "";
      ASSERT_EQ(Argument(n), expected) << "tail " << Escaped(tail) << " n " << n;
    }
    ReleaseCommandTail();
  }
}

TEST_F(CommandLine, EndsAtTheFirstNulByte) {
  fake::W().commandLine = {'x', ' ', '5', '\0', ' ', '6', '\0'};
  TakeCommandTail();
  EXPECT_EQ(Argument(0), "5");
  EXPECT_EQ(Argument(2), "");
}

// The tail and every argument are pieces of the line the system keeps for the
// process: nothing is copied and no memory is asked for, so a heap that has run
// out changes nothing, and releasing them leaves the line as it was.
TEST_F(CommandLine, ArgumentsArePiecesOfTheProcessCommandLine) {
  fake::SetCommandLine("x.exe \"5\" /b  \"a b\"");
  fake::FailCall("HeapAlloc", 1, fake::Times::On, ERROR_NOT_ENOUGH_MEMORY);
  TakeCommandTail();
  const char* line = fake::W().commandLine.data();
  const struct {
    uint32_t n;
    uint32_t offset;  // where the text starts in the line
    uint32_t length;
  } cases[] = {{0, 6, 13}, {1, 7, 1}, {2, 10, 2}, {3, 15, 3}, {1, 7, 1}, {4, 0, 0}};
  for (const auto& c : cases) {
    Text text = CommandArgument(c.n);
    EXPECT_EQ(text.bytes, c.length == 0 ? nullptr : line + c.offset) << c.n;
    EXPECT_EQ(text.length, c.length) << c.n;
    TextFree(&text);
    EXPECT_EQ(text.bytes, nullptr) << c.n;
  }
  EXPECT_EQ(std::string(line), "x.exe \"5\" /b  \"a b\"");
  EXPECT_EQ(fake::W().calls["HeapAlloc"], 0);
  EXPECT_TRUE(fake::W().heapBlocks.empty());
}

}  // namespace
