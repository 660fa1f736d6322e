#pragma once
// What the settings' files share: whether settings hang together, and whether
// two are the same.

#include <string>

#include "platform/default_platform.hpp"

namespace platform {

// False with *error when a choice needs another that is not made (the `sim`
// sound device without the `sim` backend) or the audio text is not known.
bool consistent(const Settings& settings, std::string* error);
bool same(const Settings& a, const Settings& b);
void say(std::string* error, std::string text);

}  // namespace platform
