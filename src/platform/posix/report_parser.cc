// The reply parser: cursor reports and the device attributes answer picked out
// of the bytes a terminal sends, everything else kept as type-ahead.
#include "platform/posix/report_parser.h"

namespace {

enum State {
  kIdle,      // outside any sequence
  kEscape,    // ESC
  kCsi,       // ESC [
  kRow,       // ESC [ digits
  kColumn,    // ESC [ digits ; digits?
  kAttributes // ESC [ ? (digits and ;)*
};

const uint32_t kNumberLimit = 99999;

void Push(PosixReplyParser* parser, char byte) { parser->pending[parser->pendingLength++] = byte; }

// Gives up the held report: it and what followed it are the user's.
void Release(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  if (parser->heldLength != 0) keep(context, parser->held, parser->heldLength);
  parser->heldLength = parser->heldReport = 0;
  parser->reported = false;
}

// Type-ahead, behind a held report when there is one.
void Emit(PosixReplyParser* parser, const char* bytes, size_t count, PosixKeepFunction keep, void* context) {
  if (count == 0) return;
  if (parser->heldReport != 0) {
    if (parser->heldLength + count <= sizeof parser->held) {
      for (size_t i = 0; i < count; ++i) parser->held[parser->heldLength++] = bytes[i];
      return;
    }
    Release(parser, keep, context);  // so much typing after it: no answer comes that late
  }
  keep(context, bytes, count);
}

void Drop(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  Emit(parser, parser->pending, parser->pendingLength, keep, context);
  parser->pendingLength = 0;
  parser->state = kIdle;
}

// A complete report in pending: the one before it, if any, was a key.
void Report(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  Release(parser, keep, context);
  for (uint32_t i = 0; i < parser->pendingLength; ++i) parser->held[i] = parser->pending[i];
  parser->heldLength = parser->heldReport = parser->pendingLength;
  parser->reported = true;
  parser->row = parser->number[0];
  parser->column = parser->number[1];
  parser->pendingLength = 0;
  parser->state = kIdle;
}

// The end: the held report was the answer; what followed it is type-ahead.
void End(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  if (parser->heldLength > parser->heldReport) {
    keep(context, parser->held + parser->heldReport, parser->heldLength - parser->heldReport);
  }
  parser->heldLength = parser->heldReport = 0;
  parser->ended = true;
  parser->pendingLength = 0;
  parser->state = kIdle;
}

void AddDigit(uint32_t* number, char byte) {
  *number = *number * 10 + (uint32_t)(byte - '0');
  if (*number > kNumberLimit) *number = kNumberLimit;
}

// One byte inside a sequence; false when the byte breaks it.
bool Step(PosixReplyParser* parser, char byte, PosixKeepFunction keep, void* context) {
  bool digit = byte >= '0' && byte <= '9';
  if (parser->pendingLength + 1 >= sizeof parser->pending) return false;
  switch (parser->state) {
    case kEscape:
      if (byte != '[') return false;
      parser->state = kCsi;
      parser->number[0] = parser->number[1] = 0;
      break;
    case kCsi:
      if (byte == '?') {
        parser->state = kAttributes;
      } else if (digit) {
        AddDigit(&parser->number[0], byte);
        parser->state = kRow;
      } else {
        return false;
      }
      break;
    case kRow:
      if (digit) {
        AddDigit(&parser->number[0], byte);
      } else if (byte == ';') {
        parser->state = kColumn;
      } else {
        return false;
      }
      break;
    case kColumn:
      if (digit) {
        AddDigit(&parser->number[1], byte);
      } else if (byte == 'R' && parser->pending[parser->pendingLength - 1] != ';') {
        Push(parser, byte);
        Report(parser, keep, context);
        return true;
      } else {
        return false;
      }
      break;
    case kAttributes:
      if (byte == 'c') {
        End(parser, keep, context);
        return true;
      }
      if (!digit && byte != ';') return false;
      break;
    default:
      return false;
  }
  Push(parser, byte);
  return true;
}

}  // namespace

void PosixReplyStart(PosixReplyParser* parser) { *parser = PosixReplyParser(); }

void PosixReplyFeed(PosixReplyParser* parser, const char* bytes, size_t count, PosixKeepFunction keep,
                    void* context) {
  size_t plain = 0;  // start of a run of type-ahead not yet handed on
  for (size_t i = 0; i < count; ++i) {
    char byte = bytes[i];
    if (parser->ended) break;
    if (parser->state == kIdle) {
      if (byte != '\x1b') continue;
      Emit(parser, bytes + plain, i - plain, keep, context);
      parser->state = kEscape;
      Push(parser, byte);
      plain = i + 1;
      continue;
    }
    if (Step(parser, byte, keep, context)) {
      plain = i + 1;
      continue;
    }
    Drop(parser, keep, context);  // not a reply after all: the user's bytes
    plain = i;
    --i;  // the breaking byte may begin a sequence of its own
  }
  if (count > plain) Emit(parser, bytes + plain, count - plain, keep, context);
}

// Without the end, no report is sure to be an answer: all of it goes back.
void PosixReplyFinish(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  Drop(parser, keep, context);
  if (!parser->ended) Release(parser, keep, context);
}
