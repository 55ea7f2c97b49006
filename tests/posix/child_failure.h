// Words from a forked child for the test that waits for it. A check in a child
// that fails returns child::Fail("what went wrong"); the parent shows
// child::Said() beside the exit code it expected to be 0.
//
// The words travel in a page that the test program maps, shared, before its
// first fork, so every child it forks (and their children) writes into the
// parent's own page, whatever the child's standard descriptors are.
#ifndef DOTFOLD_TESTS_POSIX_CHILD_FAILURE_H
#define DOTFOLD_TESTS_POSIX_CHILD_FAILURE_H

#include <stdio.h>
#include <sys/mman.h>

#include <string>

namespace child {

const size_t kSaidSize = 1024;

inline char* MapSaid() {
  void* page = mmap(nullptr, kSaidSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<char*>(page);
}

// Mapped while the test program starts, before any test forks.
inline char* const Words = MapSaid();

// Records why the child's check failed and returns 1, the exit code of a failed
// check.
inline int Fail(const std::string& why) {
  if (Words != nullptr) snprintf(Words, kSaidSize, "%s", why.c_str());
  return 1;
}

// In the parent, after the child ended: what it said ("the child said nothing"
// when it failed without words, a crash for one), and the page cleared for the
// next child.
inline std::string Said() {
  if (Words == nullptr) return "the child's words could not be shared";
  std::string said = Words[0] != 0 ? "the child: " + std::string(Words) : "the child said nothing";
  Words[0] = 0;
  return said;
}

}  // namespace child

#endif  // DOTFOLD_TESTS_POSIX_CHILD_FAILURE_H
