#pragma once
// The slots `pelvar play` and `pelvar render` fill, one file each, and start
// together. PELVAR never lets its device go, so these do it at their end, as
// the system does when the process ends.

#include <cstdio>

#include "pelvar/sound_options.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/command_line.hpp"

namespace pelvar_tool {

// Owns what the instance opened: at its end every sound is stopped, every
// slot released, and the device and its primary buffer let go.
class SoundSlots {
 public:
  explicit SoundSlots(sound::Pelvar& pelvar) : pelvar_(pelvar) {}
  ~SoundSlots();
  SoundSlots(const SoundSlots&) = delete;
  SoundSlots& operator=(const SoundSlots&) = delete;

  // _ds_init@16, then each file into slots 0, 1, ... with its frequency,
  // volume and pan, each slot listed on `list` unless it is null; false after
  // reporting on stderr what could not be loaded. `warn`: say so when the
  // archive did not open (a second run of the same files says it no more).
  bool load(const SoundOptions& options, const tools::CommandLine& line, std::FILE* list,
            bool warn);
  // Plays (or loops) every slot.
  void play();
  // How many slots still sound.
  int playing() const;
  int count() const { return count_; }

 private:
  sound::Pelvar& pelvar_;
  int count_ = 0;
  bool loop_ = false;
};

}  // namespace pelvar_tool
