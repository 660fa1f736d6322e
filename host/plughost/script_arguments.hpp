#pragma once
// The integers of a script and the arguments of a call: what each kind of
// argument is written as, and which kinds an export takes where.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plughost/export_names.hpp"
#include "plughost/script_lexer.hpp"
#include "plughost/script_names.hpp"
#include "plughost/script_parser.hpp"

namespace plughost {

// Decimal or 0x hexadecimal, with an optional sign, from low to high.
std::optional<std::int64_t> read_integer(std::string_view word, std::int64_t low,
                                         std::int64_t high);
// The same of a bare word; a quoted text is no integer.
std::optional<std::int64_t> integer_operand(const Token& token, std::int64_t low,
                                            std::int64_t high);

// An integer, a "text", a $text or an @descriptor declared before.
std::optional<Failure> parse_argument(const Token& token, const NameScope& names,
                                      Argument& argument);

// An export reads an address argument as the record it expects, so only that
// record, or the null address 0, may go at `position`.
std::optional<Failure> check_argument(const ExportName& exported, std::size_t position,
                                      const Argument& argument, const NameScope& names);

}  // namespace plughost
