/*
 * Builds a WAVE file in memory from the inside out: chunk bodies first, then the chunks, then the
 * RIFF header, so that a size is known by the time it is written. put_chunk frames the format, the
 * extra chunks and the samples alike, and the small helpers append numbers low byte first.
 */
#include "demo/wave_file_writer.hpp"

#include <stdexcept>

namespace demo {
namespace {

// Takes the low 16 bits of value and ignores the rest.
void put_u16le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16le(out, value & 0xFFFF);
  put_u16le(out, value >> 16);
}

void put_chunk(std::vector<std::uint8_t>& out, const std::string& id,
               const std::vector<std::uint8_t>& body) {
  if (id.size() != 4) {
    throw std::runtime_error("chunk identifier '" + id + "' is not four characters");
  }
  out.insert(out.end(), id.begin(), id.end());
  put_u32le(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // The padding byte is not counted in the size just written.
  if (body.size() % 2 != 0) {
    out.push_back(0);
  }
}

}  // namespace

std::vector<std::uint8_t> write_wave_file(const std::vector<std::int16_t>& samples,
                                          std::uint16_t channels, std::uint32_t sampleRate,
                                          const std::vector<ExtraChunk>& extraChunks) {
  // The test for 0 comes first, as the remainder would otherwise divide by it.
  if (channels == 0 || samples.size() % channels != 0) {
    throw std::runtime_error("samples do not make whole frames");
  }
  const std::uint32_t blockAlign = channels * 2u;
  std::vector<std::uint8_t> format;
  put_u16le(format, 1);  // PCM
  put_u16le(format, channels);
  put_u32le(format, sampleRate);
  // Bytes per second: 44100 Hz in stereo gives 176400.
  put_u32le(format, sampleRate * blockAlign);
  put_u16le(format, blockAlign);
  put_u16le(format, 16);

  std::vector<std::uint8_t> data;
  data.reserve(samples.size() * 2);
  for (std::int16_t sample : samples) {
    put_u16le(data, static_cast<std::uint16_t>(sample));
  }

  std::vector<std::uint8_t> chunks = {'W', 'A', 'V', 'E'};
  put_chunk(chunks, "fmt ", format);
  for (const ExtraChunk& chunk : extraChunks) {
    put_chunk(chunks, chunk.id, chunk.body);
  }
  put_chunk(chunks, "data", data);

  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // Counts WAVE and the chunks but not the 8 bytes of RIFF and this size; without extra chunks it
  // is 36 plus the sample bytes.
  put_u32le(file, static_cast<std::uint32_t>(chunks.size()));
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

}  // namespace demo
