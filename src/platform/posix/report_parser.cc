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

void Drop(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  if (parser->pendingLength != 0) keep(context, parser->pending, parser->pendingLength);
  parser->pendingLength = 0;
  parser->state = kIdle;
}

void AddDigit(uint32_t* number, char byte) {
  *number = *number * 10 + (uint32_t)(byte - '0');
  if (*number > kNumberLimit) *number = kNumberLimit;
}

// One byte inside a sequence; false when the byte breaks it.
bool Step(PosixReplyParser* parser, char byte) {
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
        parser->reported = true;
        parser->row = parser->number[0];
        parser->column = parser->number[1];
        parser->pendingLength = 0;
        parser->state = kIdle;
        return true;
      } else {
        return false;
      }
      break;
    case kAttributes:
      if (byte == 'c') {
        parser->ended = true;
        parser->pendingLength = 0;
        parser->state = kIdle;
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
      if (i > plain) keep(context, bytes + plain, i - plain);
      parser->state = kEscape;
      Push(parser, byte);
      plain = i + 1;
      continue;
    }
    if (Step(parser, byte)) {
      plain = i + 1;
      continue;
    }
    Drop(parser, keep, context);  // not a reply after all: the user's bytes
    plain = i;
    --i;  // the breaking byte may begin a sequence of its own
  }
  if (count > plain) keep(context, bytes + plain, count - plain);
}

void PosixReplyFinish(PosixReplyParser* parser, PosixKeepFunction keep, void* context) {
  Drop(parser, keep, context);
}
