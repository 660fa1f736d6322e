/*
 * Runs a playing session on a PELVAR instance that it borrows: open initialises the device and
 * fills slots from 0 upward, start sets them going, playing counts those still sounding, and the
 * destructor releases everything. slots_ counts the files loaded so far and bounds the loops of
 * start and playing. When a slot stays empty, the file is found and examined a second time to put
 * the reason into words.
 */
#include "pelvar/sound_session.hpp"

#include <cstdio>

#include "pelvar/wave_report.hpp"
#include "tools/common_options.hpp"
#include "tools/levels.hpp"
#include "tools/load_source.hpp"
#include "tools/standard_input.hpp"

namespace pelvar_tool {
namespace {

constexpr std::uint64_t kMaxImageBytes = 1ull << 31;

// Why slot `slot` stayed empty, read again from where the plug-in read it.
std::vector<std::string> why_not_loaded(const sound::Pelvar& pelvar, const std::string& file,
                                        const std::string& locator) {
  // Where the file came from depends on whether the archive really opened, so the instance is
  // asked rather than the locator.
  const tools::FileOrigin origin =
      tools::find_origin(file, locator, pelvar.archive().state().isOpen == 1);
  std::string content;
  if (origin.readable()) {
    std::vector<unsigned char> image;
    // If the read fails, content keeps what read_origin put there; if it succeeds, wave_problem
    // names the fault, and an image without one leaves the device as the cause.
    if (tools::read_origin(origin, kMaxImageBytes, image, &content)) {
      content = wave_problem(examine_wave(image));
      if (content.empty()) content = "the sound device refused it";
    }
  }
  return tools::load_failure(origin, content);
}

}  // namespace

std::string too_many_files(const SoundOptions& options) {
  if (options.files.size() <= static_cast<std::size_t>(PELVAR_SLOT_COUNT)) return {};
  return "at most " + std::to_string(PELVAR_SLOT_COUNT) + " files, one a slot";
}

void add_sound_options(tools::CommandLine& line, SoundOptions& options) {
  line.flag('l', "loop", "loop every sound", &options.loop);
  line.integer(0, "frequency", "HZ",
               "play every sound at HZ samples per second (100 to 200000) instead of its own rate",
               100, 200000, &options.frequencyHz);
  tools::add_level_options(line, &options.volumeDecibels, &options.panPercent);
  line.integer('r', "rate", "HZ", "the mix's sample rate, the primary buffer's (default 44100)",
               8000, 192000, &options.rateHz);
  tools::add_archive_option(line, &options.locator);
}

// Sounds stop and slots are released before the primary buffer and device go. Both pointers are
// tested because a session that never opened may have neither.
SoundSession::~SoundSession() {
  pelvar_.ds_bye();
  pelvar_.ds_rel(0, 0);
  // The plug-in never releases its device and primary buffer; the system
  // lets them go when the process ends, which is now.
  if (platform::IDirectSoundBuffer* primary = pelvar_.state().primaryBuffer) primary->Release();
  if (platform::IDirectSound* device = pelvar_.state().soundDevice) device->Release();
}

bool SoundSession::open(const SoundOptions& options, const tools::CommandLine& line,
                        std::FILE* list, bool warn) {
  loop_ = options.loop;
  // The plug-in may write into the locator, as into the host's own text.
  std::vector<char> locator(options.locator.begin(), options.locator.end());
  // The copy above leaves out the terminator; an empty locator becomes a lone NUL.
  locator.push_back('\0');
  std::uint8_t window[64] = {};
  const auto rate = static_cast<std::int32_t>(options.rateHz.value_or(0));
  if (pelvar_.ds_init(window, rate, 0, locator.data()) != 0) {
    line.failure("the sound device did not open");
    return false;
  }
  for (const std::string& file : options.files) {
    // The next free slot: the third file goes into slot 2. The index must stay below
    // PELVAR_SLOT_COUNT, which too_many_files checks.
    const std::int32_t slot = slots_;
    const std::int32_t read = pelvar_.ds_load(tools::path_to_load(file).c_str(), slot);
    if (pelvar_.state().slotInUse[static_cast<std::size_t>(slot)] == 0) {
      for (const std::string& reason : why_not_loaded(pelvar_, file, options.locator)) {
        line.failure(reason);
      }
      return false;
    }
    // Counted only once filled, so after a failure slots_ still covers just the loaded files.
    ++slots_;
    if (warn && slot == 0 && !options.locator.empty() && pelvar_.archive().state().isOpen != 1) {
      line.warn(tools::archive_notice(tools::find_origin(file, options.locator, false)));
    }
    // The result is negated for the list: -4096 shows as 4096 bytes.
    if (list != nullptr) std::fprintf(list, "slot %d: %s (%d bytes)\n", slot, file.c_str(), -read);
    if (options.frequencyHz) pelvar_.ds_setf(slot, static_cast<std::int32_t>(*options.frequencyHz));
    if (options.panPercent) pelvar_.ds_pan(slot, tools::pelvar_pan(*options.panPercent));
    if (options.volumeDecibels) {
      pelvar_.ds_vol(slot, tools::pelvar_volume(*options.volumeDecibels));
    }
  }
  if (list != nullptr) std::fflush(list);
  return true;
}

void SoundSession::start() {
  for (std::int32_t slot = 0; slot < slots_; ++slot) {
    if (loop_) {
      pelvar_.ds_loop(slot, 0);
    } else {
      pelvar_.ds_play(slot, 0);
    }
  }
}

int SoundSession::playing() const {
  int count = 0;
  for (std::int32_t slot = 0; slot < slots_; ++slot) count += pelvar_.ds_stat(slot) != 0;
  return count;
}

}  // namespace pelvar_tool
