// Typing the ping command into the console input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_console.h"
#include "handoff/handoff.h"
#include "test_values.h"

namespace {

using fake::W;

void Type(const std::string& text) {
  fake::Reset();
  TypeIntoConsole(V(text));
}

TEST(TypeIntoConsole, OneWriteOfAPressAndAReleaseForEveryByte) {
  const std::string text = "ping 192.168.0.1\r\n";
  Type(text);
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{"GetStdHandle STD_INPUT_HANDLE",
                                                            "WriteConsoleInputA input 36 records", "Sleep 0"}));
  const std::vector<INPUT_RECORD>& records = W().input.records;
  ASSERT_EQ(records.size(), 36u);
  for (size_t i = 0; i < records.size(); ++i) {
    INPUT_RECORD expected;
    memset(&expected, 0, sizeof expected);  // every byte no field sets is 0
    expected.EventType = KEY_EVENT;
    expected.Event.KeyEvent.bKeyDown = i % 2 == 0;
    expected.Event.KeyEvent.wRepeatCount = 1;
    expected.Event.KeyEvent.uChar.UnicodeChar = static_cast<unsigned char>(text[i / 2]);
    EXPECT_EQ(memcmp(&records[i], &expected, sizeof expected), 0) << "record " << i;
  }
  EXPECT_EQ(fake::TypedText(), text);
}

TEST(TypeIntoConsole, TheLongestAddressIsFortyFourRecords) {
  Type("ping 255.255.255.255\r\n");
  EXPECT_EQ(W().input.records.size(), 44u);
}

TEST(TypeIntoConsole, HighBytesAreZeroExtended) {
  Type("\xe9");
  ASSERT_EQ(W().input.records.size(), 2u);
  EXPECT_EQ(W().input.records[0].Event.KeyEvent.uChar.UnicodeChar, 0x00E9);
  EXPECT_EQ(W().input.records[1].Event.KeyEvent.uChar.UnicodeChar, 0x00E9);
}

TEST(TypeIntoConsole, EmptyTextMakesNoCallAndNoPause) {
  Type("");
  EXPECT_TRUE(W().journal.empty());
}

TEST(TypeIntoConsole, TextsBeyond130BytesAreRefusedWhole) {
  Type(std::string(130, 'a'));
  EXPECT_EQ(W().input.records.size(), 260u);
  Type(std::string(131, 'a'));
  EXPECT_TRUE(W().input.records.empty());
  EXPECT_EQ(fake::Count("WriteConsoleInputA"), 0);
}

TEST(TypeIntoConsole, RedirectedInputTypesNothingAndStillPauses) {
  fake::Reset();
  HANDLE file = fake::AddStream();
  W().stdIn = file;
  TypeIntoConsole(V("ping 1.2.3.4\r\n"));
  EXPECT_EQ(fake::JournalLines(), (std::vector<std::string>{"GetStdHandle STD_INPUT_HANDLE",
                                                            "WriteConsoleInputA stream1 28 records", "Sleep 0"}));
  EXPECT_TRUE(W().input.records.empty());
  EXPECT_TRUE(fake::StreamOf(file).bytes.empty());
}

}  // namespace
