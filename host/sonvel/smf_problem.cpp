/*
 * Turns a refused Standard MIDI File into one sentence that names the chunk and the rule it
 * breaks. The header is checked first, then the track chunks in file order, and the first failed
 * check gives the answer, so later reads rely on the bounds that earlier checks proved. The spans
 * gathered on the way matter only for result -8, when the tracks are decoded once more to find a
 * failing event or else to count them all.
 */
#include "sonvel/smf_problem.hpp"

#include <cstring>

namespace sonvel_tool {
namespace {

constexpr std::size_t kHeaderBytes = 14;
constexpr std::size_t kChunkHeaderBytes = 8;

// The caller must have checked that four bytes exist from `at` on. Each byte is widened before its
// shift, since a plain byte would become a signed int and 0x80 or more shifted by 24 would not fit
// it.
std::uint32_t read_u32be(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

struct TrackSpan {
  std::size_t offset;  // of the chunk's data
  std::uint32_t length;
};

// With every chunk whole, the loader answers -8 either for an event that does
// not decode or for memory that ran out; decoding the tracks again, as the
// loader does, with the running status carried from track to track, tells
// the two apart. Records are given back one by one, so this needs no memory.
std::string undecodable_or_too_large(const std::vector<unsigned char>& bytes,
                                     const std::vector<TrackSpan>& spans) {
  midi::EventDecoder decoder;
  std::uint64_t events = 0;
  for (std::size_t track = 0; track < spans.size(); ++track) {
    const TrackSpan& span = spans[track];
    const TrackDecoding decoded =
        decode_track_chunk(decoder, bytes.data() + span.offset, span.length);
    if (decoded.failedAt) {
      // failedAt counts from the chunk's data, so the span's offset is added to give a place in
      // the file: byte 5 of a first track, whose data begins at 22, is told as byte 27.
      return "track " + std::to_string(track + 1) + " of " + std::to_string(spans.size()) +
             ": the event at byte " + std::to_string(span.offset + *decoded.failedAt) +
             " does not decode";
    }
    events += decoded.events;
  }
  return "its " + std::to_string(events) + " events do not fit in memory";
}

}  // namespace

TrackDecoding decode_track_chunk(midi::EventDecoder& decoder, const std::uint8_t* data,
                                 std::uint32_t length) {
  TrackDecoding decoded;
  midi::EventRecord record;
  std::uint32_t position = 0;
  while (position < length) {
    // Decoding moves `position` on, which is what ends the loop, so the event's start is kept
    // beforehand for failedAt.
    const std::uint32_t start = position;
    if (decoder.decode_event(record, data, position, length) != 0) {
      decoded.failedAt = start;
      return decoded;
    }
    record.release();
    ++decoded.events;
  }
  return decoded;
}

std::string smf_problem(const std::vector<unsigned char>& bytes, std::int32_t result) {
  if (bytes.size() < kHeaderBytes) {
    return "not a Standard MIDI File: " + std::to_string(bytes.size()) +
           " bytes, fewer than its 14-byte header";
  }
  if (std::memcmp(bytes.data(), "MThd", 4) != 0 || read_u32be(bytes, 4) != 6) {
    return "not a Standard MIDI File: no 'MThd' header chunk of 6 bytes";
  }
  const unsigned format = bytes[9];
  // Big-endian: bytes 1 and 2 give 258 tracks.
  const unsigned tracks = bytes[10] * 256u + bytes[11];
  if (format > 2) return "format " + std::to_string(format) + "; only 0, 1 and 2 are known";
  if (format == 0 && tracks != 1) {
    return "format 0 with " + std::to_string(tracks) + " tracks instead of 1";
  }
  std::size_t offset = kHeaderBytes;
  std::vector<TrackSpan> spans;
  spans.reserve(tracks);
  for (unsigned track = 0; track < tracks; ++track) {
    const std::string which =
        "track " + std::to_string(track + 1) + " of " + std::to_string(tracks);
    // The subtraction cannot wrap: `offset` starts at 14 in a file of at least 14 bytes and grows
    // only by amounts already found to fit.
    if (bytes.size() - offset < kChunkHeaderBytes) return which + " is missing: the file ends";
    if (std::memcmp(bytes.data() + offset, "MTrk", 4) != 0) {
      return which + ": the chunk at byte " + std::to_string(offset) + " is not 'MTrk'";
    }
    const std::uint32_t length = read_u32be(bytes, offset + 4);
    if (length >= (1u << 24)) {
      return which + " declares " + std::to_string(length) + " bytes, 16 MiB or more";
    }
    offset += kChunkHeaderBytes;
    // In a file of 30 bytes, a first track declaring 10 has its data at 22 and only 8 bytes left,
    // so it is told here.
    if (bytes.size() - offset < length) {
      return which + " declares " + std::to_string(length) + " bytes and the file holds " +
             std::to_string(bytes.size() - offset);
    }
    spans.push_back({offset, length});
    offset += length;
  }
  if (result == -8) return undecodable_or_too_large(bytes, spans);
  return "refused by the loader (" + std::to_string(result) + ")";
}

}  // namespace sonvel_tool
