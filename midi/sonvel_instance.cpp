#include "midi/sonvel_instance.hpp"

#include "midi/song_loader.hpp"

namespace midi {

Sonvel::Sonvel(platform::Services& services) : services_(services) {}

std::int32_t Sonvel::load(const char* fileName, std::int32_t songNumber, char* locator) {
  return song_load(archive_, decoder_, songs_, fileName, songNumber, locator);
}

}  // namespace midi
