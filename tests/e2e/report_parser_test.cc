// The reply parser on its own: what a terminal sends, split as reads split it,
// against the report, the end of the replies and the type-ahead it must give.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/report_parser.h"
#include "pty_session.h"

namespace {

// The row and column are compared only where a report is expected, so rows without one hold 0, 0.
// The flags are independent: attributes alone end the replies without a report, and a report with
// no attributes after it counts as neither.
struct ParseCase {
  const char* what;
  std::vector<std::string> reads;  // the bytes of each read, in order
  bool reported;
  uint32_t row, column;
  bool ended;
  std::string typeAhead;  // everything that is not a reply, once finished
};

// The context is the test's one string, handed to both the feeding and the finishing call, so
// everything given back lands there in the order the parser lets go of it. Appending by count
// keeps control and high bytes intact.
void Keep(void* context, const char* bytes, size_t count) {
  static_cast<std::string*>(context)->append(bytes, count);
}

const char kEnd[] = "\x1b[?62;22c";

// The Shift+F3 row shows the rule for several reports: ESC [1;2R looks like an answer until ESC
// [9;30R follows, so the result is row 9, column 30, and the first sequence goes back to the user
// as type-ahead.
const ParseCase kCases[] = {
    {"report then attributes in one read", {std::string("\x1b[12;40R") + kEnd}, true, 12, 40, true, ""},
    {"each byte its own read",
     {"\x1b", "[", "3", ";", "7", "R", "\x1b", "[", "?", "6", "c"}, true, 3, 7, true, ""},
    {"attributes alone: the terminal has no cursor reports", {"\x1b[?1;2c"}, false, 0, 0, true, ""},
    {"attributes with no parameters", {"\x1b[?c"}, false, 0, 0, true, ""},
    {"keys before the replies stay the user's", {std::string("ls -l\r\x1b[5;1R") + kEnd}, true, 5, 1, true,
     "ls -l\r"},
    // Shift+F3 sends a report-shaped sequence; the terminal's answer is the last one.
    {"a key that looks like a report", {"\x1b[1;2R", std::string("\x1b[9;30R") + kEnd}, true, 9, 30, true,
     "\x1b[1;2R"},
    {"keys after a report-shaped key keep their place",
     {"\x1b[1;2Rab", std::string("\x1b[9;9R") + kEnd}, true, 9, 9, true, "\x1b[1;2Rab"},
    {"typing between the two answers", {std::string("\x1b[3;3Rxy") + kEnd}, true, 3, 3, true, "xy"},
    {"a report with no end is not sure to be one: it goes back", {"\x1b[3;3R"}, false, 0, 0, false,
     "\x1b[3;3R"},
    {"arrow keys and a function key among the replies",
     {"\x1b[A\x1b[15~", std::string("\x1b[2;2R") + kEnd}, true, 2, 2, true, "\x1b[A\x1b[15~"},
    {"an Escape key press alone, then the replies", {"\x1b", std::string("x\x1b[4;4R") + kEnd}, true, 4, 4, true,
     "\x1bx"},
    {"ESC ESC: the second may start the reply", {std::string("\x1b\x1b[6;6R") + kEnd}, true, 6, 6, true, "\x1b"},
    {"bytes after the end are type-ahead, even report-shaped",
     {std::string("\x1b[7;8R") + kEnd + "pwd\x1b[1;5R"}, true, 7, 8, true, "pwd\x1b[1;5R"},
    {"a report without a column is no report", {std::string("\x1b[5;R") + kEnd}, false, 0, 0, true, "\x1b[5;R"},
    {"a report without a row is no report", {std::string("\x1b[;5R") + kEnd}, false, 0, 0, true, "\x1b[;5R"},
    {"the replies cut off: what began is given back",
     {"ab\x1b[3;"}, false, 0, 0, false, "ab\x1b[3;"},
    {"nothing came at all", {}, false, 0, 0, false, ""},
    {"garbage of high bytes and controls", {std::string("\xff\x01\x9b\x7f") + kEnd}, false, 0, 0, true,
     "\xff\x01\x9b\x7f"},
    {"an overlong sequence is no reply",
     {std::string("\x1b[") + std::string(40, '1') + ";1R" + kEnd}, false, 0, 0, true,
     std::string("\x1b[") + std::string(40, '1') + ";1R"},
    {"huge numbers are capped, not wrapped", {std::string("\x1b[9999999;1R") + kEnd}, true, 99999, 1, true, ""},
    // A late reply after a timeout: the next read goes on where the last stopped.
    {"a reply split across a long pause", {"\x1b[2", "0;1", "0R", kEnd}, true, 20, 10, true, ""},
};

class ReplyParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ReplyParser, PicksTheRepliesAndKeepsEverythingElseInOrder) {
  const ParseCase& c = GetParam();
  PosixReplyParser parser;
  // One parser serves all reads of a row, since a sequence may begin in one read and end in a
  // later one.
  PosixReplyStart(&parser);
  std::string kept;
  // Each read is fed on its own; joining them first would lose the splits that the table is about.
  // A row with no reads goes straight to the finish.
  for (const std::string& read : c.reads) PosixReplyFeed(&parser, read.data(), read.size(), Keep, &kept);
  // Must run before the checks: an unfinished sequence such as ESC [3; reaches the kept bytes only
  // once the parser knows that no more will come.
  PosixReplyFinish(&parser, Keep, &kept);
  EXPECT_EQ(parser.ended, c.ended);
  EXPECT_EQ(parser.reported, c.reported);
  if (c.reported) {
    EXPECT_EQ(parser.row, c.row);
    EXPECT_EQ(parser.column, c.column);
  }
  // Comparing the whole string catches bytes lost, doubled or out of order, and reply bytes that
  // leaked into the type-ahead.
  EXPECT_EQ(kept, c.typeAhead);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyParser, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                           // Only letters and digits survive in the name, so two descriptions must
                           // differ in more than punctuation or spaces.
                           return e2e::TestName(info.param.what);
                         });

}  // namespace
