#include "plughost/script_parser.hpp"

#include <charconv>
#include <map>

#include "plughost/export_names.hpp"

namespace plughost {
namespace {

constexpr std::int64_t kWordMin = -2147483648LL;
constexpr std::int64_t kWordMax = 4294967295LL;  // a word read as unsigned
constexpr std::size_t kMaxArguments = 4;

struct Token {
  bool quoted = false;
  std::string text;  // a quoted token holds its text with the escapes resolved
};

struct Failure {
  std::string message;
};

// Splits one line into words and quoted texts; '#' outside a text ends the line.
std::optional<Failure> tokenize(std::string_view line, std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      break;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          token.text += d;
          continue;
        }
        if (i == line.size()) {
          break;
        }
        char e = line[i++];
        switch (e) {
          case '"':
            token.text += '"';
            break;
          case '\\':
            token.text += '\\';
            break;
          case 'n':
            token.text += '\n';
            break;
          case 't':
            token.text += '\t';
            break;
          default:
            return Failure{std::string("unknown escape '\\") + e + "' in a text"};
        }
      }
      if (!closed) {
        return Failure{"text without its closing '\"'"};
      }
      if (token.text.find('\0') != std::string::npos) {
        return Failure{"a text cannot hold a NUL byte"};
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        if (line[i] == '"') {
          return Failure{"a '\"' inside a word: put a space before the text"};
        }
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return std::nullopt;
}

bool is_name(std::string_view word) {
  if (word.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (digit && i > 0))) {
      return false;
    }
  }
  return true;
}

// Decimal or 0x hexadecimal, with an optional sign.
std::optional<std::int64_t> read_integer(std::string_view word, std::int64_t low,
                                         std::int64_t high) {
  bool negative = false;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  if (word.empty() || word.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
  if (error != std::errc() || end != word.data() + word.size() ||
      magnitude > static_cast<std::uint64_t>(kWordMax) + 1) {
    return std::nullopt;
  }
  std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

class LineParser {
 public:
  explicit LineParser(std::map<std::string, Statement::Kind, std::less<>>& names) : names_(names) {}

  std::optional<Failure> parse(const std::vector<Token>& tokens, bool& sawCall, Statement& out) {
    const std::string& keyword = tokens[0].text;
    if (tokens[0].quoted) {
      return Failure{"a line begins with a keyword, not a text"};
    }
    std::size_t operands = tokens.size() - 1;
    if (keyword == "text") {
      out.kind = Statement::Kind::Text;
      if (operands != 2 || !tokens[2].quoted) {
        return Failure{"usage: text NAME \"VALUE\""};
      }
      out.text = tokens[2].text;
      return declare(tokens[1], out);
    }
    if (keyword == "var") {
      out.kind = Statement::Kind::Var;
      if (operands < 1 || operands > 3) {
        return Failure{"usage: var NAME [TYPE [VALUE]]"};
      }
      out.typeCode = 4;
      if (operands >= 2) {
        auto type = integer_operand(tokens[2], 0, 0xFFFF);
        if (!type) {
          return Failure{"type code '" + tokens[2].text + "' is not an integer from 0 to 65535"};
        }
        out.typeCode = *type;
      }
      if (operands == 3) {
        auto value = integer_operand(tokens[3], kWordMin, kWordMax);
        if (!value) {
          return Failure{"value '" + tokens[3].text + "' is not a 32-bit integer"};
        }
        out.number = *value;
      }
      return declare(tokens[1], out);
    }
    if (keyword == "window") {
      out.kind = Statement::Kind::Window;
      if (operands != 2) {
        return Failure{"usage: window NAME HANDLE"};
      }
      auto handle = integer_operand(tokens[2], kWordMin, kWordMax);
      if (!handle) {
        return Failure{"window handle '" + tokens[2].text + "' is not a 32-bit integer"};
      }
      out.number = *handle;
      return declare(tokens[1], out);
    }
    if (keyword == "call") {
      out.kind = Statement::Kind::Call;
      if (operands < 1 || tokens[1].quoted) {
        return Failure{"usage: call EXPORT [ARG...]"};
      }
      auto index = find_export(tokens[1].text);
      if (!index) {
        return Failure{"unknown export '" + tokens[1].text + "'"};
      }
      out.name = tokens[1].text;
      out.exportIndex = *index;
      if (operands - 1 > kMaxArguments) {
        return Failure{"an export takes at most 4 arguments, this call gives " +
                       std::to_string(operands - 1)};
      }
      for (std::size_t i = 2; i < tokens.size(); ++i) {
        Argument argument;
        if (auto failure = parse_argument(tokens[i], argument)) {
          return failure;
        }
        const std::size_t position = i - 2;
        if (auto failure = check_param(kExports[*index], position, argument)) {
          return failure;
        }
        out.arguments.push_back(std::move(argument));
      }
      sawCall = true;
      return std::nullopt;
    }
    if (keyword == "wait") {
      out.kind = Statement::Kind::Wait;
      if (operands != 1) {
        return Failure{"usage: wait MILLISECONDS"};
      }
      auto ms = integer_operand(tokens[1], 0, 2147483647);
      if (!ms) {
        return Failure{"wait needs milliseconds from 0 to 2147483647, not '" + tokens[1].text +
                       "'"};
      }
      out.number = *ms;
      return std::nullopt;
    }
    if (keyword == "expect") {
      out.kind = Statement::Kind::Expect;
      if (operands != 1 && operands != 2) {
        return Failure{"usage: expect RESULT, or expect VARIABLE VALUE"};
      }
      if (operands == 2) {
        if (auto failure = use(tokens[1], Statement::Kind::Var, out.name)) {
          return failure;
        }
      } else if (!sawCall) {
        return Failure{"expect RESULT before any call"};
      }
      const Token& expected = tokens[operands];
      auto value = integer_operand(expected, kWordMin, kWordMax);
      if (!value) {
        return Failure{"expected value '" + expected.text + "' is not a 32-bit integer"};
      }
      out.number = *value;
      return std::nullopt;
    }
    if (keyword == "print") {
      out.kind = Statement::Kind::Print;
      if (operands != 1 || tokens[1].quoted) {
        return Failure{"usage: print NAME"};
      }
      if (names_.find(tokens[1].text) == names_.end()) {
        return Failure{"'" + tokens[1].text + "' is not declared"};
      }
      out.name = tokens[1].text;
      return std::nullopt;
    }
    if (keyword == "echo") {
      out.kind = Statement::Kind::Echo;
      if (operands != 1 || !tokens[1].quoted) {
        return Failure{"usage: echo \"TEXT\""};
      }
      out.text = tokens[1].text;
      return std::nullopt;
    }
    return Failure{"unknown statement '" + keyword + "'"};
  }

 private:
  static std::optional<std::int64_t> integer_operand(const Token& token, std::int64_t low,
                                                     std::int64_t high) {
    if (token.quoted) {
      return std::nullopt;
    }
    return read_integer(token.text, low, high);
  }

  std::optional<Failure> declare(const Token& token, Statement& out) {
    if (token.quoted || !is_name(token.text)) {
      return Failure{"'" + token.text + "' is not a name (letters, digits and '_')"};
    }
    if (names_.find(token.text) != names_.end()) {
      return Failure{"'" + token.text + "' is already declared"};
    }
    names_.emplace(token.text, out.kind);
    out.name = token.text;
    return std::nullopt;
  }

  // A name that must be declared, as one of the kinds the statement takes.
  std::optional<Failure> use(const Token& token, Statement::Kind wanted, std::string& name,
                             std::optional<Statement::Kind> alsoAccepted = std::nullopt) {
    if (token.quoted || !is_name(token.text)) {
      return Failure{"'" + token.text + "' is not a name"};
    }
    auto found = names_.find(token.text);
    if (found == names_.end()) {
      return Failure{"'" + token.text + "' is not declared"};
    }
    if (found->second != wanted && found->second != alsoAccepted) {
      return Failure{"'" + token.text + "' is a " + kind_name(found->second) + ", not a " +
                     kind_name(wanted)};
    }
    name = token.text;
    return std::nullopt;
  }

  std::optional<Failure> parse_argument(const Token& token, Argument& argument) {
    if (token.quoted) {
      argument.kind = Argument::Kind::Text;
      argument.text = token.text;
      return std::nullopt;
    }
    std::string_view word = token.text;
    if (word[0] == '$') {
      argument.kind = Argument::Kind::TextVariable;
      return use(Token{false, std::string(word.substr(1))}, Statement::Kind::Text, argument.text);
    }
    if (word[0] == '@') {
      argument.kind = Argument::Kind::Descriptor;
      return use(Token{false, std::string(word.substr(1))}, Statement::Kind::Var, argument.text,
                 Statement::Kind::Window);
    }
    auto value = read_integer(word, kWordMin, kWordMax);
    if (!value) {
      return Failure{"argument '" + token.text +
                     "' is neither a 32-bit integer, a \"text\", a $text nor an @descriptor"};
    }
    argument.kind = Argument::Kind::Integer;
    argument.integer = *value;
    return std::nullopt;
  }

  // An export reads an address argument as the record it expects, so only
  // that record, or the null address 0, may go there.
  std::optional<Failure> check_param(const ExportName& exported, std::size_t position,
                                     const Argument& argument) const {
    const Param wanted = exported.params[position];
    if (wanted == Param::Word) {
      return std::nullopt;
    }
    bool fits = false;
    std::string given;
    switch (argument.kind) {
      case Argument::Kind::Integer:
        fits = argument.integer == 0;
        given = "the integer " + std::to_string(argument.integer);
        break;
      case Argument::Kind::Text:
      case Argument::Kind::TextVariable:
        fits = wanted == Param::Text;
        given = "a text";
        break;
      case Argument::Kind::Descriptor: {
        const Statement::Kind declared = names_.find(argument.text)->second;
        fits = (wanted == Param::Variable && declared == Statement::Kind::Var) ||
               (wanted == Param::Window && declared == Statement::Kind::Window);
        given = std::string("the ") + kind_name(declared) + " '" + argument.text + "'";
        break;
      }
    }
    if (fits) {
      return std::nullopt;
    }
    const char* due = wanted == Param::Text       ? "a text (\"text\", $text or 0)"
                      : wanted == Param::Variable ? "a variable descriptor (@var or 0)"
                                                  : "a window descriptor (@window or 0)";
    return Failure{"argument " + std::to_string(position + 1) + " of " +
                   std::string(exported.name) + " is " + due + ", not " + given};
  }

  static const char* kind_name(Statement::Kind kind) {
    switch (kind) {
      case Statement::Kind::Text:
        return "text";
      case Statement::Kind::Var:
        return "var";
      case Statement::Kind::Window:
        return "window";
      default:
        return "statement";
    }
  }

  std::map<std::string, Statement::Kind, std::less<>>& names_;
};

}  // namespace

ParsedScript parse_script(std::string_view source) {
  ParsedScript script;
  std::map<std::string, Statement::Kind, std::less<>> names;
  LineParser parser(names);
  bool sawCall = false;
  int lineNumber = 0;
  while (!source.empty() || lineNumber == 0) {
    ++lineNumber;
    std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);

    std::vector<Token> tokens;
    std::optional<Failure> failure = tokenize(line, tokens);
    if (!failure && !tokens.empty()) {
      Statement statement;
      statement.line = lineNumber;
      failure = parser.parse(tokens, sawCall, statement);
      if (!failure) {
        script.statements.push_back(std::move(statement));
      }
    }
    if (failure) {
      script.statements.clear();
      script.error = ParseError{lineNumber, std::move(failure->message)};
      return script;
    }
  }
  return script;
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace plughost
