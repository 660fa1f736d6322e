/*
 * Loads the files of a command into consecutive slots of a borrowed PELVAR instance, starts them
 * one after another and counts those still sounding. load has to come before play, as it sets both
 * count_, which bounds the loops, and loop_, which picks looping or a single pass. The destructor
 * also cleans up after a load that stopped halfway.
 */
#include "pelvar/sound_slots.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "pelvar/load_failure.hpp"
#include "pelvar/sound_calls.hpp"
#include "tools/levels.hpp"
#include "tools/load_messages.hpp"

namespace pelvar_tool {

// The slots are released ahead of the primary buffer and the device; either pointer may be null if
// the init failed.
SoundSlots::~SoundSlots() {
  pelvar_.ds_bye();
  pelvar_.ds_rel(0, 0);
  // The plug-in never releases its device and primary buffer; the system
  // lets them go when the process ends, which is now.
  if (platform::IDirectSoundBuffer* primary = pelvar_.state().primaryBuffer) primary->Release();
  if (platform::IDirectSound* device = pelvar_.state().soundDevice) device->Release();
}

bool SoundSlots::load(const SoundOptions& options, const tools::CommandLine& line, std::FILE* list,
                      bool warn) {
  loop_ = options.loop;
  const auto rate = static_cast<std::int32_t>(options.rateHz.value_or(0));
  if (init_sound(pelvar_, rate, options.locator) != 0) {
    line.failure("the sound device did not open");
    return false;
  }
  for (const std::string& file : options.files) {
    const std::int32_t slot = count_;
    const std::int32_t read = load_file(pelvar_, file, slot);
    // The slot decides whether the load worked, not the returned number.
    if (pelvar_.state().slotInUse[static_cast<std::size_t>(slot)] == 0) {
      tools::report_failure(line, explain_load_failure(origin_of(pelvar_, file, options.locator)));
      return false;
    }
    // Raised after the check, so an empty slot is never played or counted.
    ++count_;
    if (warn && slot == 0) {
      tools::warn_archive_notice(line, file, options.locator, archive_opened(pelvar_));
    }
    if (list != nullptr) std::fprintf(list, "slot %d: %s (%d bytes)\n", slot, file.c_str(), -read);
    // Frequency, pan and volume are set before play, so a sound starts with them; an option not
    // given leaves its setting untouched.
    if (options.frequencyHz) pelvar_.ds_setf(slot, static_cast<std::int32_t>(*options.frequencyHz));
    if (options.panPercent) pelvar_.ds_pan(slot, tools::pelvar_pan(*options.panPercent));
    if (options.volumeDecibels) {
      pelvar_.ds_vol(slot, tools::pelvar_volume(*options.volumeDecibels));
    }
  }
  if (list != nullptr) std::fflush(list);
  return true;
}

void SoundSlots::play() {
  for (std::int32_t slot = 0; slot < count_; ++slot) {
    if (loop_) {
      pelvar_.ds_loop(slot, 0);
    } else {
      pelvar_.ds_play(slot, 0);
    }
  }
}

int SoundSlots::playing() const {
  int count = 0;
  for (std::int32_t slot = 0; slot < count_; ++slot) count += pelvar_.ds_stat(slot) != 0;
  return count;
}

}  // namespace pelvar_tool
