// 256 looping voices, 16-bit mono and stereo at assorted rates, pans and
// volumes, mixed offline to 44.1 kHz stereo by our mixer and by OpenAL Soft's
// loopback device: our linear resampler against its linear one, our
// band-limited one against its cubic one. Figures are seconds of audio per
// second of CPU time of the rendering thread, the best of seven rounds; the
// ratios are ours over the peer's in each round, their median with _min and
// _max beside it.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "bench/support/sound_buffers.hpp"
#include "mixer/mixer_sound.hpp"
#include "platform/sound_rules.hpp"
// The image measurement is the one the mixer's tests make.
#include "tests/mixer/tone_measure.hpp"

namespace {

using namespace platform;

// One scene of this many voices is shared by both sides, half mono and half stereo. The peer gets
// the number as its mono and its stereo source count alike, so neither kind runs short.
constexpr int kVoices = 256;
constexpr ALCint kMixRate = 44100;
constexpr std::size_t kBlockFrames = 1024;
constexpr double kAudioSeconds = 20.0;
constexpr int kRounds = 7;

// One description feeds both mixers, so they work on the same sample data. The length of samples
// is frames times channels, and both sides double it to get bytes.
struct VoiceSpec {
  WORD channels;
  DWORD rate;
  LONG volume;  // hundredths of a decibel
  LONG pan;
  std::vector<std::int16_t> samples;  // interleaved
};

// The fixed seed gives the same scene on each run with a given standard library. Adding, dropping
// or reordering a draw changes every later voice, and so the figures.
std::vector<VoiceSpec> make_scene() {
  std::mt19937 random(1234);
  const DWORD rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  std::vector<VoiceSpec> scene;
  for (int i = 0; i < kVoices; ++i) {
    VoiceSpec voice;
    voice.channels = i % 2 == 0 ? 1 : 2;
    // Rates off the usual ones too, so no voice runs at a ratio of exactly 1.
    const double detune = std::uniform_real_distribution<double>(0.8, 1.25)(random);
    // The index repeats every 7 voices and the channel count every 2, so each rate comes up in
    // both mono and stereo. With the detuning, rates run from 6400 Hz (8000 * 0.8) up to about
    // 60000 Hz.
    voice.rate = static_cast<DWORD>(rates[static_cast<std::size_t>(i) % 7] * detune);
    // The remainder is unsigned, so it is cast before the minus sign; negated first, it would wrap
    // to a huge value. The result runs from 0 down to -2999, just under 30 dB of attenuation.
    voice.volume = -static_cast<LONG>(random() % 3000);
    voice.pan = static_cast<LONG>(random() % 12001) - 6000;
    // At least one second at the voice's own rate plus up to 19999 frames, so the loops wrap at
    // different moments.
    const std::size_t frames = voice.rate + random() % 20000;
    voice.samples.resize(frames * voice.channels);
    // A period of 20 to 219 frames. The second channel of a stereo voice gets a period one frame
    // longer, so its two sides do not carry the same signal.
    const double period = 20.0 + static_cast<double>(random() % 200);
    for (std::size_t f = 0; f < frames; ++f) {
      for (WORD c = 0; c < voice.channels; ++c) {
        voice.samples[f * voice.channels + c] = static_cast<std::int16_t>(
            1500.0 * std::sin(2.0 * M_PI * static_cast<double>(f) / (period + c)));
      }
    }
    scene.push_back(std::move(voice));
  }
  return scene;
}

// Counts only the calling thread, so time spent waiting for the processor does not enter a figure.
// The value means something only as a difference between two readings on the same thread, which is
// why rendering is done on the caller's thread.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each sample is widened to int before abs, since -32768 has no positive counterpart in 16 bits.
// An empty block gives 0.
double peak_of(const std::vector<std::int16_t>& block) {
  int peak = 0;
  for (std::int16_t s : block) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// ---- ours ----

IDirectSoundBuffer* make_buffer(IDirectSound& device, WORD channels, DWORD rate,
                                const std::vector<std::int16_t>& samples) {
  // DirectSound lets frequency, pan and volume be changed only on a buffer created with the
  // matching control flag, and the callers here set all three between them.
  return bench::make_buffer(device, pcm_format(channels, 16, rate), samples.data(),
                            static_cast<DWORD>(samples.size() * 2),
                            DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME);
}

// The largest of what the resampler leaves beside each of the test tones
// (pitched up by 2 through a mono 22050 Hz primary), in dB below the tone.
double worst_image_db(Resampler resampler) {
  constexpr double kAmplitude = 16000.0;
  mixer::Mixer mixer(mixer::MixerOptions{resampler, nullptr});
  IDirectSound* device = nullptr;
  mixer.DirectSoundCreate(nullptr, &device, nullptr);
  // DirectSound refuses a change of the primary buffer's format below the priority level, so this
  // has to come before SetFormat.
  device->SetCooperativeLevel(1, DSSCL_PRIORITY);
  DSBUFFERDESC primaryDescription{};
  primaryDescription.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  device->CreateSoundBuffer(&primaryDescription, &primary, nullptr);
  // With a mono primary one frame is one sample, so out.size() serves below as the frame count for
  // render.
  const WAVEFORMATEX mono = pcm_format(1, 16, mixer_test::kPrimaryRate);
  primary->SetFormat(&mono);
  double worst = -200.0;
  std::vector<std::int16_t> out(9000);
  for (const mixer_test::PitchedTone& tone : mixer_test::pitched_tones()) {
    const std::vector<std::int16_t> samples =
        mixer_test::sine(2 * tone.sourceRate, tone.sourceRate / tone.toneHz, kAmplitude);
    IDirectSoundBuffer* buffer = make_buffer(*device, 1, tone.sourceRate, samples);
    buffer->SetFrequency(2 * tone.sourceRate);
    buffer->Play(0, 0, 0);
    mixer.render(out.data(), out.size());
    // Cycles per output frame: a kept 1000 Hz tone, played at twice its rate, comes out at 2000
    // Hz, or 2000 / 22050 = 0.091. A tone that is not kept is fitted with 0 cycles, so what is
    // left of it counts as residue.
    const double cycles = tone.kept ? 2.0 * tone.toneHz / mixer_test::kPrimaryRate : 0.0;
    // The fit starts at frame 1000, which leaves out the onset of the sound. Levels are relative
    // to the tone, so the largest value is the worst one.
    worst = std::max(worst, mixer_test::fit_tone(out, 1000, 9000, cycles, kAmplitude).residualDb);
    buffer->Release();
    // Renders on after the release and discards the result, so that nothing of this tone reaches
    // the measurement of the next.
    mixer.render(out.data(), out.size());
  }
  primary->Release();
  device->Release();
  return worst;
}

double run_ours(const std::vector<VoiceSpec>& scene, Resampler resampler, double& peak) {
  mixer::Mixer mixer(mixer::MixerOptions{resampler, nullptr});
  IDirectSound* device = nullptr;
  mixer.DirectSoundCreate(nullptr, &device, nullptr);
  device->SetCooperativeLevel(1, DSSCL_PRIORITY);
  std::vector<IDirectSoundBuffer*> buffers;
  for (const VoiceSpec& voice : scene) {
    IDirectSoundBuffer* buffer = make_buffer(*device, voice.channels, voice.rate, voice.samples);
    if (buffer == nullptr) return 0.0;
    buffer->SetVolume(voice.volume);
    buffer->SetPan(voice.pan);
    // The voices must loop: the shortest lasts about a second and the run about twenty, so they
    // would otherwise fall silent and the load would shrink.
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(buffer);
  }
  std::vector<std::int16_t> block(kBlockFrames * 2);
  // Rounded down to whole blocks: 20 * 44100 / 1024 gives 861. The result is therefore worked out
  // from the frames really rendered, 861 * 1024 or 19.99 s, and not from kAudioSeconds.
  const auto blocks = static_cast<std::size_t>(kAudioSeconds * kMixRate / kBlockFrames);
  mixer.render(block.data(), kBlockFrames);  // warm-up
  const double start = thread_cpu_seconds();
  for (std::size_t i = 0; i < blocks; ++i) mixer.render(block.data(), kBlockFrames);
  const double cpu = thread_cpu_seconds() - start;
  // Covers the last block only, as each render overwrites the one before.
  peak = peak_of(block);
  for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
  device->Release();
  return static_cast<double>(blocks * kBlockFrames) / kMixRate / cpu;
}

// ---- OpenAL Soft ----

// `wanted` is the name of one of its resamplers; `used` says which one ran.
double run_peer(const std::vector<VoiceSpec>& scene, const char* wanted, double& peak,
                const char*& used) {
  // Set before the early returns, so the caller has a name to print even if the device is missing
  // or the wanted resampler is not found.
  used = "default";
  if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_FALSE) return 0.0;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto renderSamples =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* device = openLoopback(nullptr);
  if (device == nullptr) return 0.0;
  // Key and value pairs closed by a 0. They fix the output as 16-bit stereo at 44100 Hz, which is
  // what the block below is sized for, and turn HRTF off so that its filtering does not add to the
  // peer's cost.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_SHORT_SOFT,
                               ALC_FREQUENCY,
                               kMixRate,
                               ALC_MONO_SOURCES,
                               kVoices,
                               ALC_STEREO_SOURCES,
                               kVoices,
                               ALC_HRTF_SOFT,
                               ALC_FALSE,
                               0};
  ALCcontext* context = alcCreateContext(device, attributes);
  // The al calls below act on the current context, so this has to precede them.
  alcMakeContextCurrent(context);

  ALint chosen = -1;
  if (alIsExtensionPresent("AL_SOFT_source_resampler") == AL_TRUE) {
    auto resamplerName = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < count; ++i) {
      const char* name = resamplerName(AL_RESAMPLER_NAME_SOFT, i);
      if (name != nullptr && std::strcmp(name, wanted) == 0) {
        chosen = i;
        // Keeps the caller's string and not the one the library returned, as the name is printed
        // long after the device is closed.
        used = wanted;
      }
    }
  }

  std::vector<ALuint> buffers(scene.size());
  std::vector<ALuint> sources(scene.size());
  alGenBuffers(static_cast<ALsizei>(scene.size()), buffers.data());
  alGenSources(static_cast<ALsizei>(scene.size()), sources.data());
  for (std::size_t i = 0; i < scene.size(); ++i) {
    const VoiceSpec& voice = scene[i];
    alBufferData(buffers[i], voice.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                 voice.samples.data(), static_cast<ALsizei>(voice.samples.size() * 2),
                 static_cast<ALsizei>(voice.rate));
    const ALuint source = sources[i];
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffers[i]));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    // Hundredths of a decibel to linear gain: dividing by 100 gives decibels and by 20 the
    // exponent, so -600 becomes 10^-0.3, about 0.5.
    alSourcef(source, AL_GAIN, static_cast<ALfloat>(std::pow(10.0, voice.volume / 2000.0)));
    // The same side as our pan, as a direction on the listener's horizontal plane.
    const double angle = voice.pan / 10000.0 * M_PI / 2.0;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    // Full pan of 10000 would be 90 degrees; -6000 is 54 degrees to the left, at x = -0.81 and z =
    // -0.59, with -z straight ahead. The point lies at distance 1, OpenAL's default reference
    // distance, so distance does not lower the gain. Stereo buffers are not positioned by default,
    // so this moves the mono voices only.
    alSource3f(source, AL_POSITION, static_cast<ALfloat>(std::sin(angle)), 0.0f,
               static_cast<ALfloat>(-std::cos(angle)));
    if (chosen >= 0) alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, chosen);
    alSourcePlay(source);
  }
  std::vector<std::int16_t> block(kBlockFrames * 2);
  const auto blocks = static_cast<std::size_t>(kAudioSeconds * kMixRate / kBlockFrames);
  renderSamples(device, block.data(), kBlockFrames);  // warm-up
  const double start = thread_cpu_seconds();
  for (std::size_t i = 0; i < blocks; ++i) {
    renderSamples(device, block.data(), static_cast<ALCsizei>(kBlockFrames));
  }
  const double cpu = thread_cpu_seconds() - start;
  peak = peak_of(block);
  // Sources go first, because OpenAL does not delete a buffer still attached to a source. Likewise
  // the context is made non-current before it is destroyed, and the device is closed last.
  alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
  alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  return static_cast<double>(blocks * kBlockFrames) / kMixRate / cpu;
}

// Gathers one side's results over the rounds: best keeps the maximum, while peak and resampler are
// overwritten by each run. A best still at 0 means that no run succeeded.
struct Side {
  double best = 0.0;
  double peak = 0.0;
  const char* resampler = nullptr;
};

// One round of each side's run, in the given order; the round's ratio.
double round_ratio(const std::vector<VoiceSpec>& scene, Resampler ours, const char* peerName,
                   bool oursFirst, Side& mine, Side& peer) {
  double oursX = 0.0;
  double peerX = 0.0;
  for (int turn = 0; turn < 2; ++turn) {
    // With oursFirst true, turn 0 is ours and turn 1 the peer's; with it false, the two swap.
    // Either way each side runs once.
    if ((turn == 0) == oursFirst) {
      oursX = run_ours(scene, ours, mine.peak);
    } else {
      peerX = run_peer(scene, peerName, peer.peak, peer.resampler);
    }
  }
  mine.best = std::max(mine.best, oursX);
  peer.best = std::max(peer.best, peerX);
  // A peer that did not run has a speed of 0, and the ratio is then 0 instead of a division by
  // zero.
  return peerX > 0.0 ? oursX / peerX : 0.0;
}

// Sorts its own copy and needs at least one ratio. Seven rounds give the element at index 3; an
// even count would average the two in the middle.
void report_ratios(const char* name, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  const std::size_t middle = ratios.size() / 2;
  const double median =
      ratios.size() % 2 == 1 ? ratios[middle] : 0.5 * (ratios[middle - 1] + ratios[middle]);
  std::printf("BENCH %s %.2f ratio\n", name, median);
  std::printf("BENCH %s_min %.2f ratio\n", name, ratios.front());
  std::printf("BENCH %s_max %.2f ratio\n", name, ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(
          argc, argv, "how fast the software mixer mixes a scene of voices, beside OpenAL Soft"))
    return *exit;
  const std::vector<VoiceSpec> scene = make_scene();
  // Rounds of each pair taken in turn, the one that goes first changing from
  // round to round, so that a busy moment of the machine counts against both
  // sides of a ratio alike; the ratios are the median of the rounds.
  Side linear;
  Side peerLinear;
  Side sinc;
  Side peerCubic;
  std::vector<double> linearRatios;
  std::vector<double> sincRatios;
  for (int round = 0; round < kRounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    linearRatios.push_back(
        round_ratio(scene, Resampler::Linear, "Linear", oursFirst, linear, peerLinear));
    sincRatios.push_back(round_ratio(scene, Resampler::Sinc, "Cubic", oursFirst, sinc, peerCubic));
  }
  // Goes to stderr, which keeps stdout to the BENCH lines. Similar peaks are a sign that both
  // sides mixed the scene at comparable levels.
  std::fprintf(stderr,
               "bench_mixer: %d voices, %.0f s of audio each; peaks %.0f (ours, linear) %.0f "
               "(ours, sinc) %.0f (OpenAL Soft, %s) %.0f (OpenAL Soft, %s)\n",
               kVoices, kAudioSeconds, linear.peak, sinc.peak, peerLinear.peak,
               peerLinear.resampler, peerCubic.peak, peerCubic.resampler);
  std::printf("BENCH mix_256_realtime_x %.1f x\n", linear.best);
  std::printf("BENCH mix_hq_realtime_x %.1f x\n", sinc.best);
  std::printf("BENCH mix_hq_image_db %.1f dB\n", worst_image_db(Resampler::Sinc));
  std::printf("BENCH mix_linear_image_db %.1f dB\n", worst_image_db(Resampler::Linear));
  // Ratios are reported only if the peer ran with both resamplers, since failed rounds left zeros
  // in the lists. Its absence is not an error: our own figures are already out and the exit status
  // stays 0.
  if (peerLinear.best > 0.0 && peerCubic.best > 0.0) {
    std::printf("BENCH mix_peer_realtime_x %.1f x\n", peerLinear.best);
    std::printf("BENCH mix_peer_cubic_realtime_x %.1f x\n", peerCubic.best);
    report_ratios("mix_ratio", linearRatios);
    report_ratios("mix_hq_ratio", sincRatios);
  } else {
    std::fprintf(stderr, "bench_mixer: OpenAL Soft's loopback device is not available\n");
  }
  return 0;
}
