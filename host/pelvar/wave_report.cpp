#include "pelvar/wave_report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sound_rules.hpp"

namespace pelvar_tool {
namespace {

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;

std::uint32_t read_u32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string printable_id(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::string id;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\') {
      id += static_cast<char>(bytes[i]);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", bytes[i]);
      id += escaped;
    }
  }
  return id;
}

std::string channels_in_words(unsigned channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

}  // namespace

WaveReport examine_wave(std::span<const std::uint8_t> image) {
  WaveReport report;
  report.riffWave = image.size() >= kRiffHeaderBytes && std::memcmp(image.data(), "RIFF", 4) == 0 &&
                    std::memcmp(image.data() + 8, "WAVE", 4) == 0;
  if (!report.riffWave) return report;
  report.riffBytes = read_u32le(image, 4);
  // Every chunk the image holds a header of, past the RIFF size too: a file
  // whose size field is wrong still shows what is in it.
  std::size_t position = kRiffHeaderBytes;
  while (image.size() - position >= kChunkHeaderBytes) {
    ChunkSeen chunk;
    chunk.id = printable_id(image, position);
    chunk.offset = position;
    chunk.declaredBytes = read_u32le(image, position + 4);
    const std::size_t body = position + kChunkHeaderBytes;
    chunk.presentBytes = std::min<std::uint64_t>(chunk.declaredBytes, image.size() - body);
    report.chunks.push_back(chunk);
    const std::uint64_t next =
        static_cast<std::uint64_t>(body) + chunk.declaredBytes + (chunk.declaredBytes & 1u);
    if (next >= image.size()) break;
    position = static_cast<std::size_t>(next);
  }
  report.taken = sound::wave_parse(image, report.found) == 1;
  if (report.found.hasFormat) {
    const std::size_t bytes = std::min(report.found.formatSize, platform::kPcmFormatBytes);
    std::memcpy(&report.format, image.data() + report.found.formatOffset, bytes);
  }
  return report;
}

std::string wave_problem(const WaveReport& report) {
  if (!report.riffWave) return "not a RIFF WAVE file";
  if (!report.found.hasFormat) {
    for (const ChunkSeen& chunk : report.chunks) {
      if (chunk.id == "fmt " && chunk.presentBytes < sound::kMinFormatBytes) {
        return "its fmt chunk holds " + std::to_string(chunk.presentBytes) +
               " bytes, fewer than 14";
      }
    }
    return "no fmt chunk";
  }
  if (!report.taken) return "no data chunk";
  const platform::WAVEFORMATEX& format = report.format;
  if (format.wFormatTag != platform::WAVE_FORMAT_PCM) {
    return "the device takes PCM only, not format " + std::to_string(format.wFormatTag);
  }
  if (!platform::pcm_format_accepted(format)) {
    return "the device takes no " + format_in_words(format) + " (8 or 16 bits, mono or stereo, " +
           std::to_string(platform::DSBFREQUENCY_MIN) + " to " +
           std::to_string(platform::DSBFREQUENCY_MAX) + " Hz, whole frames)";
  }
  if (!platform::secondary_size_accepted(report.found.dataSize)) {
    return "its data chunk holds " + std::to_string(report.found.dataSize) +
           " bytes, which the device does not take";
  }
  return {};
}

std::string format_in_words(const platform::WAVEFORMATEX& format) {
  std::string words;
  if (format.wFormatTag == platform::WAVE_FORMAT_PCM) {
    words = std::to_string(format.wBitsPerSample) + "-bit " +
            (format.wBitsPerSample == 8 ? "unsigned " : "signed ") + "PCM";
  } else if (format.wFormatTag == 3) {
    words = std::to_string(format.wBitsPerSample) + "-bit floating point";
  } else {
    words = "format " + std::to_string(format.wFormatTag) + ", " +
            std::to_string(format.wBitsPerSample) + "-bit";
  }
  return words + ", " + channels_in_words(format.nChannels) + ", " +
         std::to_string(format.nSamplesPerSec) + " Hz";
}

}  // namespace pelvar_tool
