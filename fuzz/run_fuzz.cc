// Fuzzing a whole run of the tool on the fake console, from any command tail.
//
// Invariants: the exit code is 0; standard output holds nothing or one dotted
// quad line in two writes; nothing but a ping command for a dotted quad is ever
// typed, and never together with standard output; the screen shows only the
// tool's own lines; every text is released.
#include <stdint.h>

#include <cstdlib>
#include <set>
#include <string>

#include "driver/run.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsDottedQuad(const std::string& s) {
  int octets = 0;
  size_t at = 0;
  while (at <= s.size()) {
    size_t dot = s.find('.', at);
    std::string part = s.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::atoi(part.c_str()) > 255) return false;
    ++octets;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return octets == 4;
}

bool EndsInLineEnd(const std::string& s) { return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tail(reinterpret_cast<const char*>(data), size);
  tail = tail.substr(0, tail.find('\0'));
  driver::Outcome o = driver::RunWithStdOutRedirected(tail);
  Check(o.exitCode == 0);

  if (!o.stdOut.empty()) {
    Check(o.writes.size() == 2 && o.writes[1] == "\r\n" && IsDottedQuad(o.writes[0]));
    Check(o.typed.empty());
  }
  if (!o.typed.empty()) {
    Check(o.typed.compare(0, 5, "ping ") == 0 && EndsInLineEnd(o.typed));
    Check(IsDottedQuad(o.typed.substr(5, o.typed.size() - 7)));
  }

  static std::set<std::string> known;
  if (known.empty()) {
    for (const std::string& line : driver::SummaryLines()) known.insert(line);
    for (const std::string& line : driver::UsageLines()) known.insert(line);
    known.insert(driver::Texts().invalid);
    known.insert("");
  }
  for (const std::string& row : o.screen) Check(known.count(row) == 1);
  Check(fake::W().heapBlocks.empty());
  return 0;
}
