// The byte searches of src/text/search.h written as plain byte loops: what the
// searches, which test blocks of bytes, must give on every run.
#ifndef DOTFOLD_TESTS_SEARCH_LOOPS_H
#define DOTFOLD_TESTS_SEARCH_LOOPS_H

#include <string>

#include "text/search.h"

inline const char* FindByteLoop(const char* at, const char* end, char byte) {
  while (at != end && *at != byte) ++at;
  return at;
}
inline const char* HelpMarkerLoop(const char* at, const char* end) {
  while (end - at > 1 && !((at[0] == '/' || at[0] == '-') && (at[1] == '?' || at[1] == 'h' || at[1] == 'H'))) ++at;
  return end - at > 1 ? at : end;
}
inline const char* SkipByteLoop(const char* at, const char* end, char byte) {
  while (at != end && *at == byte) ++at;
  return at;
}
inline const char* SkipDigitsLoop(const char* at, const char* end) {
  while (at != end && *at >= '0' && *at <= '9') ++at;
  return at;
}

// Where each search stops, as offsets from the start (the length: at the end),
// for the bytes the readers look for: "x" alone, a help marker ("/" or "-"
// before "?", "h" or "H"), runs of "0", digits.
struct SearchStops {
  long find, marker, skip, digits;
  bool operator==(const SearchStops& o) const {
    return find == o.find && marker == o.marker && skip == o.skip && digits == o.digits;
  }
  std::string Text() const {
    return std::to_string(find) + " " + std::to_string(marker) + " " + std::to_string(skip) + " " +
           std::to_string(digits);
  }
};

inline SearchStops Searched(const char* at, const char* end) {
  return {FindByte(at, end, 'x') - at, FindEitherBeforeAny(at, end, '/', '-', {'?', 'h', 'H'}) - at,
          SkipByte(at, end, '0') - at, SkipDigits(at, end) - at};
}

inline SearchStops Looped(const char* at, const char* end) {
  return {FindByteLoop(at, end, 'x') - at, HelpMarkerLoop(at, end) - at,
          SkipByteLoop(at, end, '0') - at, SkipDigitsLoop(at, end) - at};
}

#endif  // DOTFOLD_TESTS_SEARCH_LOOPS_H
