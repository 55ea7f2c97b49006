// Telling the terminal's answers from the user's keys.
//
// The layer asks the terminal two things at once: where its cursor is (ESC[6n,
// answered ESC [ row ; column R) and what it is (ESC[c, primary device
// attributes, answered ESC [ ? ... c). Every terminal answers in order, and
// every one answers the attributes query, so its answer ends the replies: what
// arrives before it that is not a cursor report is the user typing ahead.
// A key can send a report-shaped sequence (Shift+F3 is ESC[1;2R); the report
// taken is the last one before the attributes, since the terminal writes its
// two answers back to back and a key pressed while they travel comes first.
//
// The parser is a pure state machine over bytes, fed as they are read: it
// makes no system call and keeps no byte it is not sure of beyond one
// unfinished sequence.
#ifndef DOTFOLD_PLATFORM_POSIX_REPORT_PARSER_H
#define DOTFOLD_PLATFORM_POSIX_REPORT_PARSER_H

#include <stddef.h>
#include <stdint.h>

// Where the bytes that are not replies go, in order.
typedef void (*PosixKeepFunction)(void* context, const char* bytes, size_t count);

struct PosixReplyParser {
  int state;
  char pending[32];  // the bytes of a sequence begun but not finished
  uint32_t pendingLength;
  uint32_t number[2];
  bool reported;    // a cursor report came before the end
  uint32_t row, column;  // 1-based, from the last report
  bool ended;       // the attributes answer has come: nothing more is a reply
  // The last report and the bytes after it, held back until it is known
  // whether a later report makes it a key (it then goes on as type-ahead).
  char held[64];
  uint32_t heldLength;
  uint32_t heldReport;  // the report's own bytes at the start of held
};

void PosixReplyStart(PosixReplyParser* parser);
// Feeds bytes read from the terminal; type-ahead goes to keep. Bytes after the
// end of the replies are type-ahead too.
void PosixReplyFeed(PosixReplyParser* parser, const char* bytes, size_t count, PosixKeepFunction keep,
                    void* context);
// Hands an unfinished sequence to keep: no more bytes will come.
void PosixReplyFinish(PosixReplyParser* parser, PosixKeepFunction keep, void* context);

#endif  // DOTFOLD_PLATFORM_POSIX_REPORT_PARSER_H
