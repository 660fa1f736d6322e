/*
 * Cuts a script line into bare words and quoted texts, and can write a text back in its quoted
 * form. tokenize decides by a token's first character and hands over to read_text or read_word,
 * which advance its index past what they take. A failure stops the line at once, and the tokens
 * found before it stay in the vector.
 */
#include "plughost/script_lexer.hpp"

#include "plughost/script_parser.hpp"

namespace plughost {
namespace {

// '\r' counts as blank, so lines that end in CR LF give the same tokens as lines that end in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// After the opening '"': the text up to its closing '"', escapes resolved.
std::optional<Failure> read_text(std::string_view line, std::size_t& i, std::string& text) {
  while (i < line.size()) {
    char d = line[i++];
    if (d == '"') {
      if (text.find('\0') != std::string::npos) {
        return Failure{"a text cannot hold a NUL byte"};
      }
      return std::nullopt;
    }
    if (d != '\\') {
      text += d;
      continue;
    }
    // A backslash as the line's last character has nothing to escape, so the text is reported as
    // unclosed.
    if (i == line.size()) {
      break;
    }
    char e = line[i++];
    switch (e) {
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      default:
        return Failure{std::string("unknown escape '\\") + e + "' in a text"};
    }
  }
  return Failure{"text without its closing '\"'"};
}

std::optional<Failure> read_word(std::string_view line, std::size_t& i, std::string& word) {
  // '#' ends a word even without a blank before it: "wait 5#x" gives "wait" and "5".
  while (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
    if (line[i] == '"') {
      return Failure{"a '\"' inside a word: put a space before the text"};
    }
    word += line[i++];
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> tokenize(std::string_view line, std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      break;
    }
    Token token;
    std::optional<Failure> failure;
    if (c == '"') {
      token.quoted = true;
      // Steps over the opening quote, where read_text expects to start. An empty "" still becomes
      // a token, marked as quoted.
      ++i;
      failure = read_text(line, i, token.text);
    } else {
      failure = read_word(line, i, token.text);
    }
    if (failure) {
      return failure;
    }
    tokens.push_back(std::move(token));
  }
  return std::nullopt;
}

// The inverse of read_text's escapes.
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
