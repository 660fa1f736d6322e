/*
 * Finds an export's index in kExports by exact name, and spells its symbol for lookup: unchanged
 * on Windows, while elsewhere "_ds_load@16" becomes "_ds_load_at_16".
 */
#include "plughost/export_names.hpp"

namespace plughost {

std::optional<std::size_t> find_export(std::string_view name) {
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    if (kExports[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

std::string export_symbol(std::string_view name) {
#if defined(_WIN32)
  return std::string(name);
#else
  std::string symbol;
  symbol.reserve(name.size() + 3);
  for (char c : name) {
    if (c == '@') {
      symbol += "_at_";
    } else {
      symbol += c;
    }
  }
  return symbol;
#endif
}

}  // namespace plughost
