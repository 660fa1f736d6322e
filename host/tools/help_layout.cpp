// How --help lays out a command: the usage line, the about text, then one
// entry an option with its help in a column of its own, wrapped to the width
// of a terminal.

#include <sstream>

#include "tools/command_line.hpp"

namespace tools {
namespace {

constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kLineWidth = 79;

// Words of `text` in lines of at most `width`, every line after the first
// indented by `indent`.
std::string wrap(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t column = indent;
  std::istringstream words(text);
  std::string word;
  bool first = true;
  while (words >> word) {
    if (!first && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

}  // namespace

std::string CommandLine::usage_line() const {
  std::string line = "Usage: " + tool_;
  if (!command_.empty()) line += " " + command_;
  if (!synopsis_.empty()) line += " " + synopsis_;
  return line;
}

void CommandLine::print_help(std::FILE* to) const {
  std::fprintf(to, "%s\n\n%s\n\noptions:\n", usage_line().c_str(), about_.c_str());
  std::vector<Option> shown = options_;
  shown.push_back({'q', "quiet", {}, "print nothing on stderr but errors and warnings", {}});
  shown.push_back({'h', "help", {}, "show this help and exit", {}});
  shown.push_back({0, "version", {}, "show the version and exit", {}});
  for (const Option& option : shown) {
    std::string left = option.shortName != 0 ? std::string("  -") + option.shortName + ", "
                                             : std::string("      ");
    left += "--" + option.longName;
    if (!option.valueName.empty()) left += "=" + option.valueName;
    if (left.size() + 2 > kHelpColumn) {
      left += "\n" + std::string(kHelpColumn, ' ');
    } else {
      left += std::string(kHelpColumn - left.size(), ' ');
    }
    std::fprintf(to, "%s%s\n", left.c_str(), wrap(option.help, kHelpColumn, kLineWidth).c_str());
  }
  if (!epilogue_.empty()) std::fprintf(to, "\n%s\n", epilogue_.c_str());
}

}  // namespace tools
