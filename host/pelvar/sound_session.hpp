#pragma once
// What `pelvar play` and `pelvar render` share: their options, the calls that
// load each file into a slot of its own and start them together, and the
// release of the device and its primary buffer on every way out.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sound/pelvar_instance.hpp"
#include "tools/command_line.hpp"

namespace pelvar_tool {

struct SoundOptions {
  std::vector<std::string> files;
  std::string locator;
  bool loop = false;
  std::optional<long long> frequencyHz;
  std::optional<double> volumeDecibels;
  std::optional<double> panPercent;
  std::optional<long long> rateHz;  // the primary buffer's; 0 means the plug-in's 44100
  std::optional<double> seconds;
};

// --loop, --frequency, --volume, --pan, --rate and --archive.
void add_sound_options(tools::CommandLine& line, SoundOptions& options);

// The usage error for more files than there are slots, empty when they fit.
std::string too_many_files(const SoundOptions& options);

// Owns what the instance opened: at its end every sound is stopped, every
// slot released, and the device and its primary buffer let go, as the
// system does when the process ends.
class SoundSession {
 public:
  explicit SoundSession(sound::Pelvar& pelvar) : pelvar_(pelvar) {}
  ~SoundSession();
  SoundSession(const SoundSession&) = delete;
  SoundSession& operator=(const SoundSession&) = delete;

  // _ds_init@16, then each file into slots 0, 1, ... with its frequency,
  // volume and pan, each slot listed on `list` unless it is null; false after
  // reporting on stderr what could not be loaded. `warn`: say so when the
  // archive did not open (a second run of the same files says it no more).
  bool open(const SoundOptions& options, const tools::CommandLine& line, std::FILE* list,
            bool warn);
  // Plays (or loops) every slot.
  void start();
  // How many slots still sound.
  int playing() const;
  int slots() const { return slots_; }

 private:
  sound::Pelvar& pelvar_;
  int slots_ = 0;
  bool loop_ = false;
};

}  // namespace pelvar_tool
