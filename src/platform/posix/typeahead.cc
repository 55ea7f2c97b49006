// Type-ahead: the user's keys read while waiting for the terminal's replies,
// kept in order and given back to the terminal's input queue.
//
// Emulates: a console input queue that keys typed during the run stay in,
// for the shell to read after the tool has ended.
// Cannot: give back more than the kernel's input queue holds (4 KiB on Linux);
// give back anything where TIOCSTI is refused (the layer then never reads
// type-ahead in the first place: it asks the terminal nothing).
#include <stdlib.h>
#include <string.h>
#include <signal.h>

#include "platform/posix/internal.h"
#include "platform/posix/sys.h"

namespace {

// The bytes live in a chain of blocks. The first ones are static, so that a
// signal handler can keep bytes too; more are allocated outside handlers.
struct Block {
  Block* next;
  uint32_t length;
  char bytes[4096 - sizeof(Block*) - sizeof(uint32_t)];
};
const int kStaticBlocks = 4;
Block StaticBlocks[kStaticBlocks];
int StaticUsed = 0;
Block* First = NULL;
Block* Last = NULL;
volatile sig_atomic_t GivenBack = 0;

Block* NewBlock(bool mayAllocate) {
  Block* block = NULL;
  if (StaticUsed < kStaticBlocks) {
    block = &StaticBlocks[StaticUsed++];
  } else if (mayAllocate) {
    block = (Block*)malloc(sizeof(Block));
  }
  if (block == NULL) return NULL;
  block->next = NULL;
  block->length = 0;
  if (Last != NULL) {
    Last->next = block;
  } else {
    First = block;
  }
  Last = block;
  return block;
}

}  // namespace

// Appends bytes; in a signal handler (mayAllocate false) only the static
// blocks take them.
void PosixKeepTypeAhead(const char* bytes, size_t count, bool mayAllocate) {
  while (count > 0) {
    Block* block = Last;
    if (block == NULL || block->length == sizeof block->bytes) block = NewBlock(mayAllocate);
    if (block == NULL) return;
    size_t room = sizeof block->bytes - block->length;
    size_t take = count < room ? count : room;
    memcpy(block->bytes + block->length, bytes, take);
    block->length += (uint32_t)take;
    bytes += take;
    count -= take;
  }
}

size_t PosixTypeAheadLength() {
  size_t total = 0;
  for (Block* block = First; block != NULL; block = block->next) total += block->length;
  return total;
}

// Pushes every kept byte into the input queue of the terminal behind fd, once.
// This returns bytes to the queue they were taken from, so it is done from the
// background too (a run stopped and sent on with bg): they were typed for
// the shell, which holds the foreground again. Async-signal-safe.
void PosixGiveBackTypeAhead(int fd) {
  if (GivenBack || First == NULL) return;
  GivenBack = 1;
  for (Block* block = First; block != NULL; block = block->next) {
    for (uint32_t i = 0; i < block->length; ++i) {
      if (PosixSysPushByte(fd, &block->bytes[i]) != 0) return;
    }
  }
}
