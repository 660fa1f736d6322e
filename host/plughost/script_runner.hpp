#pragma once
// Runs a parsed host script against a table of exports. It keeps the host's
// records that the exports read and write (variable and window descriptors) at
// fixed addresses for the whole run, gives every text argument of a call a
// writable copy of its own for that call, and prints one line for every call,
// print and echo.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plughost/export_names.hpp"
#include "plughost/script_parser.hpp"
#include "sonvel_pelvar/host_call.h"

namespace plughost {

// The host's records are longer than the fields the exports read
// (sonvel_pelvar_variable, sonvel_pelvar_window), as a host's own may be.
inline constexpr std::size_t kVariableDescriptorBytes = 32;
inline constexpr std::size_t kWindowDescriptorBytes = 64;
static_assert(kVariableDescriptorBytes >= sizeof(sonvel_pelvar_variable));
static_assert(kWindowDescriptorBytes >= sizeof(sonvel_pelvar_window));

struct RunSetup {
  std::array<ExportFn, kExports.size()> exports{};  // in the order of kExports
  std::function<void(std::uint32_t ms)> wait;
  // Makes the window that a `window` statement declares and gives its handle,
  // or nothing with *error saying why; unset, the descriptor holds the
  // statement's own number.
  std::function<std::optional<std::int32_t>(std::int32_t declared, std::string* error)> makeWindow;
  std::FILE* out = stdout;
  // Values that replace those of the script's text statements, by name.
  std::map<std::string, std::string, std::less<>> textOverrides;
};

struct RunError {
  int line = 0;  // 0: not tied to a line of the script
  std::string message;
};

// Nothing when every statement ran and every expectation held.
std::optional<RunError> run_script(const std::vector<Statement>& statements, const RunSetup& setup);

}  // namespace plughost
