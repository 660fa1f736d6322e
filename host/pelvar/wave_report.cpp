/*
 * Walks the chunks of a RIFF WAVE file through a read callback, lets sound::WaveChunkChoice pick
 * the fmt and data chunks as the loader would, and turns the outcome into words. The image and
 * origin overloads only supply the callback, so the rules of the walk stand in one place.
 * wave_problem then reads the finished report, and its answer is only as good as the fields
 * examine_wave filled in.
 */
#include "pelvar/wave_report.hpp"

#include <algorithm>
#include <cstring>

#include "platform/sound_rules.hpp"
#include "tools/printable.hpp"

namespace pelvar_tool {
namespace {

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;

std::uint32_t read_u32le(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

WaveReport examine_wave(std::uint64_t fileBytes, const ReadBytes& read, const ChunkSeenBy& seen) {
  WaveReport report;
  report.fileBytes = fileBytes;
  std::uint8_t header[kRiffHeaderBytes];
  // The size is tested first, so a file under 12 bytes is never read, and a short read counts as
  // no RIFF file.
  report.riffWave = fileBytes >= kRiffHeaderBytes &&
                    read(0, header, sizeof header) == sizeof header &&
                    std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
  if (!report.riffWave) return report;
  report.riffBytes = read_u32le(header + 4);
  // The loader's walk ends at the RIFF size, or at the end of the file before it.
  const std::uint64_t loaderEnd =
      std::min<std::uint64_t>(8 + std::uint64_t{report.riffBytes}, fileBytes);
  sound::WaveChunkChoice choice;
  bool choosing = true;
  std::uint64_t position = kRiffHeaderBytes;
  // The subtraction cannot wrap: position starts at 12 in a file of at least 12 bytes and moves
  // only to offsets below fileBytes.
  while (fileBytes - position >= kChunkHeaderBytes) {
    std::uint8_t chunkHeader[kChunkHeaderBytes];
    if (read(position, chunkHeader, sizeof chunkHeader) != sizeof chunkHeader) break;
    ChunkSeen chunk;
    chunk.id = tools::printable(std::string(reinterpret_cast<const char*>(chunkHeader), 4));
    chunk.offset = position;
    chunk.declaredBytes = read_u32le(chunkHeader + 4);
    const std::uint64_t body = position + kChunkHeaderBytes;
    // A chunk declaring 1000 bytes with 200 left in the file has 200 present.
    chunk.presentBytes = std::min<std::uint64_t>(chunk.declaredBytes, fileBytes - body);
    // Called before the choice below, so taken, found and format are not yet filled in for the
    // callback.
    if (seen) seen(report, chunk);
    // Chunks past the loader's end, or after it has decided, are still shown but no longer affect
    // the choice.
    if (choosing && position < loaderEnd) {
      const auto step = choice.see(chunkHeader, static_cast<std::size_t>(body),
                                   static_cast<std::size_t>(chunk.presentBytes));
      if (step != sound::WaveChunkChoice::Step::More) {
        choosing = false;
        report.taken = step == sound::WaveChunkChoice::Step::Taken;
        if (!report.taken) report.shortFormatBytes = chunk.presentBytes;
      }
    }
    // Bodies are padded to an even length: a 5-byte body at offset 20 puts the next chunk at 26.
    const std::uint64_t next = body + chunk.declaredBytes + (chunk.declaredBytes & 1u);
    if (next >= fileBytes) break;
    position = next;
  }
  report.found = choice.chunks();
  if (report.found.hasFormat) {
    // A 14-byte fmt chunk fills all but wBitsPerSample, which stays 0; a longer one is cut to
    // kPcmFormatBytes.
    const std::size_t bytes = std::min(report.found.formatSize, platform::kPcmFormatBytes);
    std::uint8_t format[sizeof(platform::WAVEFORMATEX)] = {};
    if (read(report.found.formatOffset, format, bytes) == bytes) {
      std::memcpy(&report.format, format, bytes);
    }
  }
  return report;
}

WaveReport examine_wave(std::span<const std::uint8_t> image, const ChunkSeenBy& seen) {
  return examine_wave(
      image.size(),
      [image](std::uint64_t offset, void* into, std::size_t count) {
        // Returning 0 past the end keeps the subtraction below from wrapping.
        if (offset >= image.size()) return std::size_t{0};
        const std::size_t present =
            std::min<std::size_t>(count, image.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, image.data() + offset, present);
        return present;
      },
      seen);
}

// True means only that the file could be read; whether it is a usable WAVE is for wave_problem to
// tell. On failure the report is left as it was.
bool examine_origin(const tools::FileOrigin& origin, std::uint64_t maxBytes, WaveReport& report,
                    std::string* problem, const ChunkSeenBy& seen) {
  tools::OriginBytes bytes;
  if (!tools::open_origin(origin, maxBytes, bytes, problem)) return false;
  report = examine_wave(
      bytes.size(),
      [&bytes](std::uint64_t offset, void* into, std::size_t count) {
        return bytes.read(offset, into, count);
      },
      seen);
  return true;
}

// The tests run from the container inward and the first failure is the one told, since later
// fields mean nothing when an earlier step failed: format is all zero without a fmt chunk.
std::string wave_problem(const WaveReport& report) {
  if (!report.riffWave) return "not a RIFF WAVE file";
  if (!report.found.hasFormat) {
    if (report.shortFormatBytes) {
      return "its fmt chunk holds " + std::to_string(*report.shortFormatBytes) +
             " bytes, fewer than 14";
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

std::string channels_in_words(unsigned channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

std::string format_in_words(const platform::WAVEFORMATEX& format) {
  std::string words;
  if (format.wFormatTag == platform::WAVE_FORMAT_PCM) {
    // In WAVE files 8-bit PCM samples are unsigned and wider ones signed.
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
