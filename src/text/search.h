// Searches through a run of bytes, for the readers of long texts: the command
// line (a Linux one may be megabytes long), the help markers and the number in
// it.
//
// Each takes the run as [at, end) and returns a position in it, end when the
// search runs off it. Blocks of sixteen bytes are tested at once while a block
// remains, so a long run costs a small part of a byte loop; the results are
// those of the byte loop in every case, and nothing outside the run is read.
#ifndef DOTFOLD_TEXT_SEARCH_H
#define DOTFOLD_TEXT_SEARCH_H

// The first byte equal to `byte`.
const char* FindByte(const char* at, const char* end, char byte);

// The first byte other than `byte`.
const char* SkipByte(const char* at, const char* end, char byte);

// The first byte equal to `first` or to `second` that is followed, inside the
// run, by a byte equal to one of `next`.
const char* FindEitherBeforeAny(const char* at, const char* end, char first, char second, const char (&next)[3]);

// The first byte that is no decimal digit "0" to "9".
const char* SkipDigits(const char* at, const char* end);

#endif  // DOTFOLD_TEXT_SEARCH_H
