#pragma once
// Numbers as a user writes them on a command line, one rule for every option:
// an optional sign and digits, and for a decimal at most one '.' among them.
// Nothing else is a number here, though the C library would read it: no
// spaces, exponents, hexadecimal, infinities or NaN.

#include <optional>
#include <string>
#include <string_view>

namespace tools {

std::optional<long long> parse_whole(std::string_view text);
std::optional<double> parse_decimal(std::string_view text);

// A limit as the help and the messages show it: "0.5", "-100", "86400".
std::string format_number(double value);

}  // namespace tools
