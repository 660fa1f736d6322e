#include "tools/numbers.hpp"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

namespace tools {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text without its sign, when it has the shape of a number: digits, and
// with `point` one '.' among them; empty when it has not.
std::optional<std::string_view> unsigned_part(std::string_view text, bool point) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false;
  bool pointSeen = false;
  for (const char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && point && !pointSeen) {
      pointSeen = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return text;
}

template <typename Number>
std::optional<Number> read_number(std::string_view text, bool point) {
  const std::optional<std::string_view> digits = unsigned_part(text, point);
  if (!digits) return std::nullopt;
  // from_chars takes a '-' but no '+'; the sign is the only thing in front.
  const bool negative = text.front() == '-';
  const std::string_view body = negative ? text : *digits;
  Number value{};
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long long> parse_whole(std::string_view text) {
  return read_number<long long>(text, false);
}

std::optional<double> parse_decimal(std::string_view text) {
  const std::optional<double> value = read_number<double>(text, true);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::string format_number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace tools
