#pragma once
// The host's windows: on Windows a `window` statement stands for a real one.

#include <cstdint>
#include <optional>
#include <string>

namespace plughost {

// A new hidden window's handle as the host's 32-bit word, or nothing with
// *error saying why. Where there is no desktop to put it on, the window is a
// message-only one, which a sound device accepts all the same.
std::optional<std::int32_t> make_hidden_window(std::string* error);

}  // namespace plughost
