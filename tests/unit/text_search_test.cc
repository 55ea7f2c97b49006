// The byte searches of the long-text readers, held against the plain byte loop:
// the searches take blocks of bytes where enough remain, so every result is
// checked at every position of a hit, every start alignment and every length
// around the block sizes.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "search_loops.h"
#include "xorshift.h"

namespace {

// Bytes that stop none of the searches, and bytes that stop a digit run or a
// run of zeros but differ from a digit by one bit or one step: the high bit
// set (0xB0 to 0xB9), the neighbours of "0" and "9", NUL, 0xFF.
const char Misses[] = {'0', '5', '9', '0', '0'};
const char DigitStops[] = {'/', ':', '\x00', '\x80', '\xb0', '\xb9', '\xff', ' ', '\xaf', 'a'};

TEST(TextSearch, FindsTheFirstStopAtEveryPositionAlignmentAndLength) {
  // One stop at `stop` (none when stop == length) and another one after it:
  // every search must name the first. The run starts at 16 offsets in the
  // buffer and its lengths pass the block sizes of 16 and 64 bytes.
  std::vector<char> buffer(256 + 64);
  for (int offset = 0; offset < 16; ++offset) {
    for (int length = 0; length <= 140; ++length) {
      for (int stop = 0; stop <= length; ++stop) {
        char* at = buffer.data() + offset;
        for (int i = 0; i < length; ++i) at[i] = Misses[(i + stop) % sizeof Misses];
        const char hit = "x/-"[stop % 3];
        if (stop < length) at[stop] = stop % 5 == 0 ? hit : DigitStops[stop % sizeof DigitStops];
        if (stop + 1 < length) at[length - 1] = hit;
        // A stop byte right after the run must not be seen.
        at[length] = 'x';
        SearchStops want = Looped(at, at + length);
        SearchStops got = Searched(at, at + length);
        ASSERT_TRUE(got == want) << "offset " << offset << " length " << length << " stop " << stop << ": got "
                                 << got.Text() << ", want " << want.Text();
      }
    }
  }
}

TEST(TextSearch, RandomRunsAgreeWithTheByteLoop) {
  // Runs of bytes drawn from the stops and near-misses of every search, dense
  // or sparse, searched from every start to many ends.
  const char alphabet[] = {'x', 'y', '/', '-', '.', '0', '0', '1', '9', ':', '\x80', '\xb0', '\xff', '\0', ' ',
                           '?', 'h', 'H', '/', '-'};
  XorShift next{88172645u};
  for (int round = 0; round < 300; ++round) {
    std::string run(1 + next() % 300, '0');
    const uint32_t density = 1 + next() % 64;  // about one byte in `density` is drawn from the alphabet
    const char filler = "0x5/"[next() % 4];
    for (char& c : run) c = next() % density == 0 ? alphabet[next() % sizeof alphabet] : filler;
    for (size_t start = 0; start < run.size() && start < 70; ++start) {
      for (size_t end = start; end <= run.size(); end += 1 + next() % 23) {
        const char* at = run.data() + start;
        SearchStops want = Looped(at, run.data() + end);
        SearchStops got = Searched(at, run.data() + end);
        ASSERT_TRUE(got == want) << "round " << round << " start " << start << " end " << end << ": got "
                                 << got.Text() << ", want " << want.Text();
      }
    }
  }
}

TEST(TextSearch, HelpMarkerIsFoundAmongDenseLeadsAtEveryPositionAlignmentAndLength) {
  // Runs made of nothing but the marker's leading bytes ("-", "/", "-x",
  // "/-"), with one marker at `stop` (none when the run ends first) and another
  // at the end; a marker's second byte just past the run must not count.
  const char* fillers[] = {"-", "/", "-x", "/-", "x-?"};
  const char* markers[] = {"/?", "-h", "/H", "-?"};
  std::vector<char> buffer(256 + 64);
  for (const char* filler : fillers) {
    const size_t period = std::string(filler).size();
    for (int offset = 0; offset < 16; ++offset) {
      for (int length = 0; length <= 140; ++length) {
        for (int stop = 0; stop <= length; ++stop) {
          char* at = buffer.data() + offset;
          for (int i = 0; i < length; ++i) at[i] = filler[i % period];
          const char* marker = markers[stop % 4];
          if (stop + 1 < length) {
            at[stop] = marker[0];
            at[stop + 1] = marker[1];
          }
          if (length >= 1) at[length - 1] = '-';
          at[length] = 'h';
          SearchStops want = Looped(at, at + length);
          SearchStops got = Searched(at, at + length);
          ASSERT_TRUE(got == want) << filler << " offset " << offset << " length " << length << " stop " << stop
                                   << ": got " << got.Text() << ", want " << want.Text();
        }
      }
    }
  }
}

TEST(TextSearch, LongRunsGoToTheirEnd) {
  // A megabyte-long run, the size of a Linux command line.
  const std::string zeros(1 << 20, '0');
  const char* end = zeros.data() + zeros.size();
  EXPECT_EQ(FindByte(zeros.data(), end, 'x'), end);
  EXPECT_EQ(SkipByte(zeros.data(), end, '0'), end);
  EXPECT_EQ(SkipDigits(zeros.data(), end), end);
  const std::string dashes(1 << 20, '-');
  EXPECT_EQ(FindEitherBeforeAny(dashes.data(), dashes.data() + dashes.size(), '/', '-', {'?', 'h', 'H'}),
            dashes.data() + dashes.size());
  EXPECT_EQ(SkipByte(zeros.data(), zeros.data(), '0'), zeros.data());  // an empty run
}

}  // namespace
