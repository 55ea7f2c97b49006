// Reading the shared tables.
#include "driver/cases.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace driver {

namespace {

// The text with the build's version (DOTFOLD_VERSION) for {version}.
std::string WithVersion(std::string text) {
  const std::string placeholder = "{version}";
  // Replaces the first {version} alone; a text without the placeholder comes back unchanged.
  size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), DOTFOLD_VERSION);
  return text;
}

}  // namespace

std::vector<StdOutCase> StdOutCases(const std::string& path) {
  std::vector<StdOutCase> cases;
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so c.line is the line's place in the file, starting
    // at 1.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    StdOutCase c;
    c.line = number;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, '\t');
    c.nativeOnly = field == "native";
    if (c.nativeOnly) {
      std::getline(fields, field, '\t');
      // Turns the two characters \n into one LF. The step ++at moves past the new LF: in a\nb the
      // match at 1 is replaced and the search goes on at 2.
      for (size_t at = 0; (at = field.find("\\n", at)) != std::string::npos; ++at) field.replace(at, 2, "\n");
      c.stdOut = WithVersion(field);
    } else {
      c.stdOut = field == "-" ? "" : field + "\r\n";
    }
    while (std::getline(fields, field, '\t')) c.arguments.push_back(field);
    cases.push_back(c);
  }
  return cases;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& a : arguments) {
    // An empty first argument has already become a pair of quotes, so the tail is empty here just
    // before the first argument.
    if (!tail.empty()) tail += ' ';
    bool quote = a.empty() || a.find(' ') != std::string::npos;
    tail += quote ? "\"" + a + "\"" : a;
  }
  return tail;
}

namespace {

[[noreturn]] void BadTable(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
  std::abort();
}

}  // namespace

ScreenTexts ReadScreenTexts(const std::string& path) {
  ScreenTexts texts;
  std::ifstream in(path);
  if (!in) BadTable(path, "cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) BadTable(path, "no TAB in \"" + line + "\"");
    // Splits at the first TAB; later TABs stay in the text.
    std::string name = line.substr(0, tab), text = WithVersion(line.substr(tab + 1));
    if (name == "usage") {
      texts.usage.push_back(text);
      continue;
    }
    // Usage lines are appended in file order, but a repeated single name overwrites the earlier
    // text.
    std::string* one = name == "banner" ? &texts.banner : name == "version" ? &texts.version
                     : name == "hint"   ? &texts.hint   : name == "invalid" ? &texts.invalid : nullptr;
    if (one == nullptr) BadTable(path, "unknown line name " + name);
    *one = text;
  }
  // A name given with an empty text counts as missing.
  if (texts.banner.empty() || texts.version.empty() || texts.hint.empty() || texts.invalid.empty() ||
      texts.usage.size() != 7) {
    BadTable(path, "a banner, version, hint and invalid line and seven usage lines are needed");
  }
  return texts;
}

}  // namespace driver
