// Reading the shared table of command lines.
#include "fake/cases.h"

#include <fstream>
#include <sstream>

namespace fake {

std::vector<StdOutCase> StdOutCases(const std::string& path) {
  std::vector<StdOutCase> cases;
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and # lines are skipped, so it is the true line number in the table.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    StdOutCase c;
    c.line = number;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, '\t');
    // A first field of - means no output; abc becomes abc plus CR LF.
    c.stdOut = field == "-" ? "" : field + "\r\n";
    while (std::getline(fields, field, '\t')) c.arguments.push_back(field);
    cases.push_back(c);
  }
  return cases;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& a : arguments) {
    // Even an empty first argument leaves two quotes here, so only the first gets no space.
    if (!tail.empty()) tail += ' ';
    bool quote = a.empty() || a.find(' ') != std::string::npos;
    tail += quote ? "\"" + a + "\"" : a;
  }
  return tail;
}

}  // namespace fake
