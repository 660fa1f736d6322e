// Reading a command line against what the command declared. Every word is
// taken as the user wrote it: a long option by its whole name, a short one by
// its letter, a value from the rest of the word or from the next one.

#include <optional>
#include <string>
#include <string_view>

#include "tools/command_line.hpp"

namespace tools {
namespace {

// The options every command has, which no command declares.
constexpr std::string_view kHelp = "help";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kQuiet = "quiet";
constexpr char kHelpLetter = 'h';
constexpr char kQuietLetter = 'q';

}  // namespace

const CommandLine::Option* CommandLine::find_long(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.longName == name) return &option;
  }
  return nullptr;
}

const CommandLine::Option* CommandLine::find_short(char name) const {
  for (const Option& option : options_) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

std::string CommandLine::apply(const Option& option, const std::string& value) const {
  if (option.refusesEmpty && value.empty()) {
    return "--" + option.longName + " needs a value (" + option.valueName + "), not an empty one";
  }
  return option.apply(value);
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
  quiet_ = false;
  std::vector<std::string> given;
  bool optionsEnded = false;
  int i = 1;
  // Applies the option with its value: the rest of its word when there is
  // one, else the next word. A flag takes none.
  const auto take = [&](const Option& option, const std::string& spelled,
                        const std::optional<std::string>& inWord) -> std::optional<int> {
    std::string value;
    if (!option.valueName.empty()) {
      if (inWord) {
        value = *inWord;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usage_error(spelled + " needs a value (" + option.valueName + ")");
      }
    }
    if (const std::string wrong = apply(option, value); !wrong.empty()) return usage_error(wrong);
    return std::nullopt;
  };
  // argv[0] is the command's own name.
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    const bool isOption = !optionsEnded && word.size() > 1 && word[0] == '-';
    if (!isOption) {
      given.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }

    if (word[1] == '-') {
      const std::size_t equals = word.find('=');
      const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
      const bool valueInWord = equals != std::string::npos;
      const std::string spelled = "--" + name;
      if (name == kHelp || name == kVersion || name == kQuiet) {
        if (valueInWord) return usage_error(spelled + " takes no value");
        if (name == kHelp) {
          print_help(out);
          return kExitSuccess;
        }
        if (name == kVersion) {
          std::fprintf(out, "%s %s\n", tool_.c_str(), tools_version());
          return kExitSuccess;
        }
        quiet_ = true;
        continue;
      }
      const Option* option = find_long(name);
      if (option == nullptr) return usage_error("unknown option '" + spelled + "'");
      if (option->valueName.empty() && valueInWord) {
        return usage_error(spelled + " takes no value");
      }
      const std::optional<std::string> inWord =
          valueInWord ? std::optional<std::string>(word.substr(equals + 1)) : std::nullopt;
      if (const std::optional<int> exit = take(*option, spelled, inWord)) return exit;
      continue;
    }

    // Short letters, several flags in one word; a letter that takes a value
    // takes the rest of the word, or the next word when the rest is empty.
    for (std::size_t letter = 1; letter < word.size(); ++letter) {
      const char name = word[letter];
      const std::string spelled = std::string("-") + name;
      if (name == kHelpLetter) {
        print_help(out);
        return kExitSuccess;
      }
      if (name == kQuietLetter) {
        quiet_ = true;
        continue;
      }
      const Option* option = find_short(name);
      if (option == nullptr) return usage_error("unknown option '" + spelled + "'");
      const std::optional<std::string> inWord =
          letter + 1 < word.size() ? std::optional<std::string>(word.substr(letter + 1))
                                   : std::nullopt;
      if (const std::optional<int> exit = take(*option, spelled, inWord)) return exit;
      if (!option->valueName.empty()) break;
    }
  }
  if (const std::string wrong = take_operands(given); !wrong.empty()) return usage_error(wrong);
  return std::nullopt;
}

}  // namespace tools
