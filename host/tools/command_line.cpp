#include "tools/command_line.hpp"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace tools {
namespace {

// Long options without a short letter are told apart by values above a byte.
constexpr int kLongOnlyBase = 0x100;
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kLineWidth = 79;

std::string format_number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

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

std::optional<long long> parse_whole(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Hexadecimal, infinities and NaN are numbers to strtod, not to a user.
  for (const char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
    if (!allowed) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

CommandLine::CommandLine(std::string tool, std::string command, std::string synopsis,
                         std::string about)
    : tool_(std::move(tool)),
      command_(std::move(command)),
      synopsis_(std::move(synopsis)),
      about_(std::move(about)) {}

CommandLine& CommandLine::add(Option option) {
  options_.push_back(std::move(option));
  return *this;
}

CommandLine& CommandLine::flag(char shortName, std::string longName, std::string help,
                               bool* value) {
  return add({shortName, std::move(longName), {}, std::move(help), [value](const std::string&) {
                *value = true;
                return std::string();
              }});
}

CommandLine& CommandLine::text(char shortName, std::string longName, std::string valueName,
                               std::string help, std::string* value) {
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [value](const std::string& given) {
                *value = given;
                return std::string();
              }});
}

CommandLine& CommandLine::integer(char shortName, std::string longName, std::string valueName,
                                  std::string help, long long low, long long high,
                                  std::optional<long long>* value) {
  const std::string name = "--" + longName;
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [=](const std::string& given) {
                const std::optional<long long> number = parse_whole(given);
                if (!number || *number < low || *number > high) {
                  return name + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + given + "'";
                }
                *value = number;
                return std::string();
              }});
}

CommandLine& CommandLine::decimal(char shortName, std::string longName, std::string valueName,
                                  std::string help, double low, double high,
                                  std::optional<double>* value) {
  const std::string name = "--" + longName;
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [=](const std::string& given) {
                const std::optional<double> number = parse_decimal(given);
                if (!number || *number < low || *number > high) {
                  return name + " takes a number from " + format_number(low) + " to " +
                         format_number(high) + ", not '" + given + "'";
                }
                *value = number;
                return std::string();
              }});
}

CommandLine& CommandLine::custom(char shortName, std::string longName, std::string valueName,
                                 std::string help, Apply apply) {
  return add(
      {shortName, std::move(longName), std::move(valueName), std::move(help), std::move(apply)});
}

CommandLine& CommandLine::operand(std::string name, std::string* value) {
  operands_.push_back({std::move(name), Operand::Count::One, 1, value, nullptr});
  return *this;
}

CommandLine& CommandLine::optional_operand(std::string name, std::string* value) {
  operands_.push_back({std::move(name), Operand::Count::Optional, 0, value, nullptr});
  return *this;
}

CommandLine& CommandLine::operands(std::string name, std::size_t atLeast,
                                   std::vector<std::string>* values) {
  operands_.push_back({std::move(name), Operand::Count::List, atLeast, nullptr, values});
  return *this;
}

CommandLine& CommandLine::epilogue(std::string text) {
  epilogue_ = std::move(text);
  return *this;
}

std::string CommandLine::prefix() const {
  return command_.empty() ? tool_ + ": " : tool_ + ": " + command_ + ": ";
}

int CommandLine::usage_error(const std::string& what) const {
  std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
  return kExitUsage;
}

int CommandLine::failure(const std::string& what) const {
  std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
  return kExitFailure;
}

void CommandLine::note(const std::string& what) const {
  if (!quiet_) std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
}

void CommandLine::warn(const std::string& what) const {
  if (!what.empty()) std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
}

std::string CommandLine::usage_line() const {
  std::string line = "Usage: " + tool_;
  if (!command_.empty()) line += " " + command_;
  if (!synopsis_.empty()) line += " " + synopsis_;
  return line;
}

void CommandLine::print_help(std::FILE* to) const {
  std::fprintf(to, "%s\n\n%s\n\noptions:\n", usage_line().c_str(), about_.c_str());
  std::vector<Option> shown = options_;
  shown.push_back({'q', "quiet", {}, "print nothing but errors and the command's own output", {}});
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

std::string CommandLine::take_operands(const std::vector<std::string>& given) {
  std::size_t next = 0;
  for (const Operand& operand : operands_) {
    switch (operand.count) {
      case Operand::Count::One:
        if (next >= given.size()) return "missing " + operand.name;
        *operand.value = given[next++];
        break;
      case Operand::Count::Optional:
        if (next < given.size()) *operand.value = given[next++];
        break;
      case Operand::Count::List:
        if (given.size() - next < operand.atLeast) return "missing " + operand.name;
        operand.values->assign(given.begin() + static_cast<std::ptrdiff_t>(next), given.end());
        next = given.size();
        break;
    }
  }
  if (next < given.size()) return "unexpected argument '" + given[next] + "'";
  return {};
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
  enum : int { kHelp = kLongOnlyBase - 1, kVersion = kLongOnlyBase - 2, kQuiet = 'q' };
  std::vector<option> longOptions;
  // A leading ':' makes a missing value ':' rather than '?'.
  std::string shortOptions = ":hq";
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const Option& option = options_[i];
    const int hasValue = option.valueName.empty() ? no_argument : required_argument;
    const int code = option.shortName != 0 ? option.shortName : kLongOnlyBase + static_cast<int>(i);
    longOptions.push_back({option.longName.c_str(), hasValue, nullptr, code});
    if (option.shortName != 0) {
      shortOptions += option.shortName;
      if (hasValue == required_argument) shortOptions += ':';
    }
  }
  longOptions.push_back({"help", no_argument, nullptr, kHelp});
  longOptions.push_back({"version", no_argument, nullptr, kVersion});
  longOptions.push_back({"quiet", no_argument, nullptr, kQuiet});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  const auto find = [&](int code) -> const Option* {
    if (code >= kLongOnlyBase) return &options_[static_cast<std::size_t>(code - kLongOnlyBase)];
    for (const Option& option : options_) {
      if (option.shortName != 0 && option.shortName == code) return &option;
    }
    return nullptr;
  };
  // The option as the user wrote it: the long name when they wrote a long one.
  const auto spelled = [](const Option& option, const std::string& written) {
    return written.rfind("--", 0) == 0 || option.shortName == 0
               ? "--" + option.longName
               : std::string("-") + option.shortName;
  };

  // Every parse starts afresh (0 also resets the scanning state).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    if (code == kHelp || code == 'h') {
      print_help(out);
      return kExitSuccess;
    }
    if (code == kVersion) {
      std::fprintf(out, "%s %s\n", tool_.c_str(), tools_version());
      return kExitSuccess;
    }
    if (code == kQuiet) {
      quiet_ = true;
      continue;
    }
    // The word just scanned; operands skipped before it have been moved away.
    const std::string written = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (code == ':') {
      const Option* option = find(optopt);
      const std::string name = option != nullptr ? spelled(*option, written) : written;
      return usage_error(name + " needs a value" +
                         (option != nullptr ? " (" + option->valueName + ")" : ""));
    }
    if (code == '?') {
      const Option* option = optopt != 0 ? find(optopt) : nullptr;
      if (option != nullptr && option->valueName.empty()) {
        return usage_error("--" + option->longName + " takes no value");
      }
      // getopt names an unknown short letter; an unknown long name it leaves at 0.
      if (optopt != 0 && optopt < kLongOnlyBase && option == nullptr) {
        return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      }
      return usage_error("unknown option '" + written.substr(0, written.find('=')) + "'");
    }
    const Option* option = find(code);
    if (option == nullptr) return usage_error("unknown option '" + written + "'");
    if (const std::string wrong = option->apply(optarg != nullptr ? optarg : ""); !wrong.empty()) {
      return usage_error(wrong);
    }
  }
  std::vector<std::string> given(argv + optind, argv + argc);
  if (const std::string wrong = take_operands(given); !wrong.empty()) return usage_error(wrong);
  return std::nullopt;
}

}  // namespace tools
