// wav_mix OUT IN...: sums 16-bit PCM WAVE files into OUT (at the first input's
// rate, in stereo) and reports how long and how loud the result is.
// wav_mix --report FILE only reports.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/wave_file_writer.hpp"

namespace {

// Samples are fractions of full scale, from -1 to 1 as read; the sums in a mix may go beyond. left
// and right have the same length, and mono input fills both.
struct Sound {
  std::uint32_t rate = 0;
  std::vector<float> left, right;
};

// The caller makes sure that four bytes are there. Each byte is widened before its shift, since a
// promoted int could overflow into its sign bit. 44 AC 00 00 gives 44100.
std::uint32_t read_u32le(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read_u16le(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Walks the RIFF chunks, takes the format from "fmt " and the samples from "data", and skips
// others by their size. A returned sound has a rate other than 0, which resample and report divide
// by. A file without a data chunk gives an empty sound.
Sound read_wave(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    throw std::runtime_error(path + " is not a WAVE file");
  }
  Sound sound;
  std::uint16_t channels = 0, bits = 0;
  std::size_t at = 12;
  // at must not exceed the file's size here, or the unsigned difference would wrap to a huge
  // number; the break at the end of the loop sees to that.
  while (bytes.size() - at >= 8) {
    std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::size_t size = read_u32le(bytes, at + 4);
    at += 8;
    // A writer cut short may leave the data size unwritten or too large: take
    // what the file holds.
    size = std::min(size, bytes.size() - at);
    if (id == "fmt " && size >= 16) {
      if (read_u16le(bytes, at) != 1) {
        throw std::runtime_error(path + " is not PCM");
      }
      channels = read_u16le(bytes, at + 2);
      sound.rate = read_u32le(bytes, at + 4);
      bits = read_u16le(bytes, at + 14);
    } else if (id == "data") {
      // bits stays 0 until a format chunk is read, so data placed before its format is refused
      // here too.
      if (bits != 16 || channels < 1 || channels > 2) {
        throw std::runtime_error(path + ": only 16-bit mono or stereo is mixed");
      }
      // Bytes left over after the last whole frame are dropped.
      std::size_t frames = size / (2u * channels);
      for (std::size_t frame = 0; frame < frames; ++frame) {
        std::size_t base = at + frame * 2u * channels;
        float l = static_cast<float>(static_cast<std::int16_t>(read_u16le(bytes, base))) / 32768.f;
        float r = channels == 2
                      ? static_cast<float>(static_cast<std::int16_t>(read_u16le(bytes, base + 2))) /
                            32768.f
                      : l;
        sound.left.push_back(l);
        sound.right.push_back(r);
      }
    }
    // Chunks start on even offsets, so an odd size has a padding byte after it. A file that ends
    // without that byte puts at one past its end.
    at += size + (size % 2);
    if (at > bytes.size()) {
      break;
    }
  }
  if (sound.rate == 0) {
    throw std::runtime_error(path + " has no format chunk");
  }
  return sound;
}

// Linear interpolation is plenty for lining up two renderings of a demo.
std::vector<float> resample(const std::vector<float>& in, std::uint32_t from, std::uint32_t to) {
  if (from == to || in.empty()) {
    return in;
  }
  // The product is taken in double, so a long sound does not overflow it. 100 frames from 22050 to
  // 44100 Hz make 200.
  auto frames = static_cast<std::size_t>(static_cast<double>(in.size()) * to / from);
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // At that doubling, output frame 3 lies at position 1.5, halfway between input frames 1 and 2.
    // Near the end both indexes stop at the last input frame, which holds the final sample.
    double position = static_cast<double>(i) * from / to;
    auto index = static_cast<std::size_t>(position);
    double fraction = position - static_cast<double>(index);
    float a = in[std::min(index, in.size() - 1)];
    float b = in[std::min(index + 1, in.size() - 1)];
    out[i] = static_cast<float>(a + (b - a) * fraction);
  }
  return out;
}

// Half of full scale gives about -6.0; silence has no logarithm and gives minus infinity.
double to_dbfs(double level) { return level > 0 ? 20.0 * std::log10(level) : -INFINITY; }

// interleaved holds stereo pairs, hence the division by 2 for the length. Peak and RMS are taken
// over both channels together.
void report(const std::string& path, const std::vector<std::int16_t>& interleaved,
            std::uint32_t rate) {
  double peak = 0.0, sumSquares = 0.0;
  for (std::int16_t sample : interleaved) {
    double value = sample / 32768.0;
    peak = std::max(peak, std::fabs(value));
    sumSquares += value * value;
  }
  double rms =
      interleaved.empty() ? 0.0 : std::sqrt(sumSquares / static_cast<double>(interleaved.size()));
  std::printf("%s: %.1f s, %u Hz stereo, peak %.1f dBFS, RMS %.1f dBFS\n", path.c_str(),
              static_cast<double>(interleaved.size()) / 2.0 / rate, rate, to_dbfs(peak),
              to_dbfs(rms));
}

std::vector<std::int16_t> interleave(const Sound& sound) {
  std::vector<std::int16_t> out;
  out.reserve(sound.left.size() * 2);
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    for (float value : {sound.left[i], sound.right[i]}) {
      // Sums beyond full scale are clipped, since 16 bits could not hold them. Reading divides by
      // 32768 and this multiplies by 32767, so a -32768 in a file comes back as -32767.
      out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.f, 1.f) * 32767.f)));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--report") {
      Sound sound = read_wave(argv[2]);
      report(argv[2], interleave(sound), sound.rate);
      return 0;
    }
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::printf(
          "Usage: wav_mix OUT.wav IN.wav...\n       wav_mix --report FILE.wav\n\nSums WAVE files "
          "into OUT.wav, resampled to the first one's rate, and tells\nits length and its peak "
          "and RMS level in dBFS; --report tells them of one file.\n");
      return 0;
    }
    if (argc < 3 || argv[1][0] == '-') {
      std::fprintf(stderr,
                   "wav_mix: usage: wav_mix OUT.wav IN.wav...\n       wav_mix --report FILE.wav\n");
      return 2;
    }
    // The inputs are read before OUT is opened, so OUT may name one of them, and an input that
    // cannot be read leaves it untouched.
    Sound mix;
    for (int i = 2; i < argc; ++i) {
      Sound input = read_wave(argv[i]);
      if (mix.rate == 0) {
        mix.rate = input.rate;
      }
      std::vector<float> left = resample(input.left, input.rate, mix.rate);
      std::vector<float> right = resample(input.right, input.rate, mix.rate);
      // Growing fills with zeros, so a shorter sound is followed by silence and the mix is as long
      // as its longest input.
      if (left.size() > mix.left.size()) {
        mix.left.resize(left.size());
        mix.right.resize(left.size());
      }
      for (std::size_t f = 0; f < left.size(); ++f) {
        mix.left[f] += left[f];
        mix.right[f] += right[f];
      }
    }
    std::vector<std::int16_t> samples = interleave(mix);
    std::vector<std::uint8_t> file = demo::write_wave_file(samples, 2, mix.rate);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
      throw std::runtime_error(std::string("cannot write ") + argv[1]);
    }
    report(argv[1], samples, mix.rate);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wav_mix: %s\n", error.what());
    return 1;
  }
}
