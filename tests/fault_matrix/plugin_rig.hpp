#pragma once
// Both plug-ins on one simulated platform, with the files they read: a short
// song and a short sound, on disk and inside a packed archive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel_pelvar/pelvar.h"
#include "sonvel_pelvar/sonvel.h"
#include "sound/pelvar_instance.hpp"

namespace fault_matrix {

using Bytes = std::vector<std::uint8_t>;

// Program change, a system-exclusive event, channel volume, then two notes
// 480 ticks apart at 480 ticks per quarter note: one second at 120 bpm.
Bytes song_file();
// PCM mono, 16 bits, 22050 Hz, eight bytes of samples.
Bytes wave_file();
const Bytes& wave_samples();

inline constexpr std::uint32_t kFirstNoteOn = 0x00403C90u;
inline constexpr std::uint32_t kWaveRateHz = 22050;

// The files, written once per process into a scratch folder of its own and
// removed at exit.
struct Files {
  std::string folder;
  std::string songPath;        // song.mid on disk
  std::string wavePath;        // fx.wav on disk
  std::string archivePath;     // holds song.mid and fx.wav
  std::string archiveLocator;  // "archivePath,0"
  std::int32_t waveBytes = 0;
};
const Files& files();

struct Rig {
  Rig();
  platform::sim::SimPlatform sim;
  platform::Services services;
  midi::Sonvel sonvel;
  sound::Pelvar pelvar;
  // The host's window descriptor, handle 7 at byte 52.
  unsigned char window[64] = {};

  // Each export the way the host calls it: texts are fresh writable copies.
  std::int32_t load(const std::string& name, std::int32_t song, const std::string& locator);
  std::int32_t ds_init(const std::string& locator);
  // What IsPlaying stores: 0 stopped, 1 playing, 2 paused; -1 when nothing was stored.
  std::int32_t is_playing();
  bool slot_in_use(std::int32_t slot) const;
  // The samples of the slot's buffer, empty for an empty slot.
  Bytes slot_samples(std::int32_t slot) const;
};

// Open file descriptors of this process.
std::size_t open_descriptors();

}  // namespace fault_matrix
