#include "synth/synth_engine.hpp"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <mutex>

#include "midi_sinks/midi_bytes.hpp"

namespace platform::synth {
namespace {

// FluidSynth logs through process-wide handlers. A library must not write to
// stderr, so warnings are dropped and the last error is kept for the message
// that explains a failed load.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& last_fluid_error() {
  static std::string text;
  return text;
}

void keep_error(int, const char* message, void*) {
  std::lock_guard lock(log_mutex());
  last_fluid_error() = message == nullptr ? "" : message;
}

void quiet_fluid_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, keep_error, nullptr);
    fluid_set_log_function(FLUID_ERR, keep_error, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

std::string take_fluid_error() {
  std::lock_guard lock(log_mutex());
  std::string text = std::move(last_fluid_error());
  last_fluid_error().clear();
  return text;
}

extern "C" void drop_glib_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// A file that FluidSynth's own loader refuses goes on to libinstpatch's,
// whose checks complain through GLib on stderr ("CRITICAL **: ipatch_...")
// before the load fails, even for a file that begins as a sound font should;
// the failure is told in our words instead, so GLib's lines are dropped while
// a sound font loads.
class GlibSilence {
 public:
  GlibSilence() : before_(g_log_set_default_handler(drop_glib_message, nullptr)) {}
  ~GlibSilence() { g_log_set_default_handler(before_, nullptr); }
  GlibSilence(const GlibSilence&) = delete;
  GlibSilence& operator=(const GlibSilence&) = delete;

 private:
  GLogFunc before_;
};

constexpr int kChannels = static_cast<int>(sinks::kMidiChannels);
// FluidSynth renders in blocks of this many frames; asking for more at once
// changes nothing in the sound, fewer only adds calls.
constexpr std::size_t kRenderChunkFrames = 64;

// GM System On, XG System On and GS Reset, without their F0 framing; the
// device byte is left open, FluidSynth judges it.
bool is_system_reset(const std::uint8_t* body, std::size_t length) {
  auto starts = [&](std::initializer_list<int> pattern, std::size_t skip) {
    if (length < pattern.size()) return false;
    std::size_t at = 0;
    for (int expected : pattern) {
      if (at != skip && body[at] != expected) return false;
      ++at;
    }
    return true;
  };
  return starts({0x7E, 0, 0x09, 0x01}, 1) || starts({0x43, 0, 0x4C, 0x00, 0x00, 0x7E, 0x00}, 1) ||
         starts({0x41, 0, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00}, 1);
}

std::int16_t to_pcm16(float sample) {
  float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

struct SynthEngine::Fluid {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  ~Fluid() {
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

std::unique_ptr<SynthEngine> SynthEngine::create(const std::string& soundFontPath,
                                                 unsigned sampleRateHz, std::string* error) {
  quiet_fluid_logs();
  auto fluid = std::make_unique<Fluid>();
  fluid->settings = new_fluid_settings();
  if (fluid->settings == nullptr) {
    *error = "synth: cannot make FluidSynth settings";
    return nullptr;
  }
  fluid_settings_setnum(fluid->settings, "synth.sample-rate", sampleRateHz);
  // The GS and XG resets name device 0x10; FluidSynth obeys them only when
  // that is its own device id.
  fluid_settings_setint(fluid->settings, "synth.device-id", 16);
  // One rendering thread keeps the output the same from run to run.
  fluid_settings_setint(fluid->settings, "synth.cpu-cores", 1);
  fluid->synth = new_fluid_synth(fluid->settings);
  if (fluid->synth == nullptr) {
    *error = "synth: cannot start FluidSynth: " + take_fluid_error();
    return nullptr;
  }
  int loaded = FLUID_FAILED;
  {
    const GlibSilence silence;
    loaded = fluid_synth_sfload(fluid->synth, soundFontPath.c_str(), 1);
  }
  if (loaded == FLUID_FAILED) {
    std::string why = take_fluid_error();
    *error = "synth: cannot load sound font " + soundFontPath + (why.empty() ? "" : ": " + why);
    return nullptr;
  }
  return std::unique_ptr<SynthEngine>(new SynthEngine(std::move(fluid), sampleRateHz));
}

SynthEngine::SynthEngine(std::unique_ptr<Fluid> fluid, unsigned sampleRateHz)
    : fluid_(std::move(fluid)), sampleRateHz_(sampleRateHz) {}

SynthEngine::~SynthEngine() = default;

void SynthEngine::apply_short(std::uint32_t message) {
  std::uint8_t first = static_cast<std::uint8_t>(message & 0xFFu);
  std::uint8_t second = static_cast<std::uint8_t>((message >> 8) & 0xFFu);
  std::uint8_t third = static_cast<std::uint8_t>((message >> 16) & 0xFFu);
  std::uint8_t status = first;
  int data1 = second & 0x7F;
  int data2 = third & 0x7F;
  if (first < 0x80) {
    // Running status: the message starts with its first data byte.
    status = runningStatus_;
    data1 = first & 0x7F;
    data2 = second & 0x7F;
    if (status == 0) return;
  }
  fluid_synth_t* synth = fluid_->synth;
  int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, data1);
      break;
    case 0x90:
      if (data2 == 0) {
        fluid_synth_noteoff(synth, channel, data1);
      } else {
        fluid_synth_noteon(synth, channel, data1, data2);
      }
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, data1, data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, data1, data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, data1);
      break;
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
      break;
    default:
      // System messages: only a system reset means anything to a synth here.
      if (status == 0xFF) fluid_synth_system_reset(synth);
      // System common messages cancel running status; real-time ones leave it.
      if (status < 0xF8) runningStatus_ = 0;
      return;
  }
  runningStatus_ = status;
}

void SynthEngine::apply_long(const std::uint8_t* bytes, std::size_t length) {
  std::size_t index = 0;
  while (index < length) {
    if (bytes[index] != 0xF0) {
      ++index;
      continue;
    }
    std::size_t end = index + 1;
    while (end < length && bytes[end] != 0xF7) ++end;
    if (end == length) return;  // an unterminated message is not played
    // FluidSynth takes the message without its F0 and F7 framing.
    const std::uint8_t* body = bytes + index + 1;
    std::size_t bodyLength = end - index - 1;
    int handled = 0;
    fluid_synth_sysex(fluid_->synth, reinterpret_cast<const char*>(body),
                      static_cast<int>(bodyLength), nullptr, nullptr, &handled, 0);
    // FluidSynth's own system reset only releases the notes; a GM device
    // falls silent at once, reverb and chorus included.
    if (handled != 0 && is_system_reset(body, bodyLength)) {
      for (int channel = 0; channel < kChannels; ++channel) {
        fluid_synth_all_sounds_off(fluid_->synth, channel);
      }
    }
    index = end + 1;
  }
  runningStatus_ = 0;
}

void SynthEngine::apply_reset() {
  for (int channel = 0; channel < kChannels; ++channel) {
    fluid_synth_cc(fluid_->synth, channel, static_cast<int>(sinks::kSustainController), 0);
    fluid_synth_all_notes_off(fluid_->synth, channel);
  }
  runningStatus_ = 0;
}

void SynthEngine::render_float(float* interleaved, std::size_t frames) {
  while (frames > 0) {
    std::size_t now = std::min(frames, kRenderChunkFrames);
    // The synth's own 16-bit path dithers with rand(); float and our own
    // rounding keep two renders of the same messages identical.
    fluid_synth_write_float(fluid_->synth, static_cast<int>(now), interleaved, 0, 2, interleaved, 1,
                            2);
    if (gain_ != 1.0f) {
      for (std::size_t i = 0; i < now * 2; ++i) interleaved[i] *= gain_;
    }
    interleaved += now * 2;
    frames -= now;
  }
}

void SynthEngine::render(std::int16_t* interleaved, std::size_t frames) {
  std::array<float, kRenderChunkFrames * 2> chunk{};
  while (frames > 0) {
    std::size_t now = std::min(frames, kRenderChunkFrames);
    render_float(chunk.data(), now);
    for (std::size_t i = 0; i < now * 2; ++i) interleaved[i] = to_pcm16(chunk[i]);
    interleaved += now * 2;
    frames -= now;
  }
}

}  // namespace platform::synth
