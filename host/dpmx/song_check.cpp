/*
 * Checks a song by loading it into a simulated SONVEL and reading the same bytes a second time
 * with SongWalker, which supplies the words that a bare result code lacks. When the load fails,
 * check_song reports the walker's reason and stops. When it succeeds, the loaded song record, the
 * walker's notes and one complete playing each contribute warnings, and the playing gives the
 * length for the summary. The simulated instance has to stay initialised until the playing is
 * over, so exit comes after it on that path.
 */
#include "dpmx/song_check.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include "archive/archive_reader.hpp"
#include "midi/event_decoder.hpp"
#include "midi/song_loader.hpp"
#include "midi/sonvel_instance.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/smf_problem.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_course.hpp"
#include "tools/bounded_read.hpp"
#include "tools/printable.hpp"
#include "tools/writable_locator.hpp"

namespace dpmx_check {
namespace {

using sonvel_tool::kSongNumber;
using sonvel_tool::SimSonvel;

// The id "MThd", a length of 4 bytes, then format, track count and time division at 2 bytes each:
// 4 + 4 + 6 = 14.
constexpr std::uint32_t kHeaderBytes = 14;
constexpr std::uint32_t kChunkHeaderBytes = 8;
// The first length that is refused, 16 MiB; a track of one byte less still passes.
constexpr std::uint32_t kLongestTrackBytes = 1u << 24;

// Most significant byte first, as MIDI files store numbers: 00 00 01 02 gives 258. The bytes are
// widened before the shift, because a byte of 0x80 or more shifted by 24 as an int would reach the
// sign bit. The caller must have four bytes there.
std::uint32_t read_u32be(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::string hex_byte(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
  return text;
}

// Zero takes the plural: 0 gives "0 tracks", 1 gives "1 track".
std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Init, then Load of the name as the script passes it, with its archive.
std::int32_t load_request(SimSonvel& simulated, const Request& request) {
  simulated.sonvel.init();
  // load wants a pointer to writable characters, which a const string cannot give, so it gets a
  // copy that lives until the call has returned.
  std::vector<char> locator = tools::writable_locator(request.locator);
  return simulated.sonvel.load(request.name.c_str(), kSongNumber, locator.data());
}

// The loader's reads done again, with its own reader and its own decoder from
// the state a fresh plug-in has, so that every byte and the running status
// are those the load saw; it says where the load stopped and what else in
// the tracks a script author should know.
struct Walk {
  std::int32_t result = 0;
  std::string why;               // for a result other than 0
  std::uint64_t endOffset = 0;   // the byte after the last track chunk read
  std::uint32_t statusless = 0;  // tracks whose first event has no status byte
  std::uint32_t firstStatuslessTrack = 0;
  std::uint64_t firstStatuslessByte = 0;
  std::uint8_t statusThen = 0;  // the running status that event was read under
};

class SongWalker {
 public:
  // The outcome of the open is not looked at here. Reads go through the reader either way, and
  // no_file asks its state later to choose the wording.
  explicit SongWalker(const Request& request) : name_(request.name) {
    std::vector<char> locator = tools::writable_locator(request.locator);
    reader_.archive_open(locator.data());
  }

  // Tests the header in the order of its bytes and stops at the first thing that is wrong, so the
  // reason names the earliest fault. The track loop starts once the header has passed.
  Walk run() {
    std::uint8_t header[kHeaderBytes];
    // A negative count stands for a file that could not be found or opened, a smaller count for
    // one that ends early; the two get different reasons.
    const std::int32_t got = read(header, kHeaderBytes, 0);
    if (got < 0) return refuse(SONVEL_LOAD_NOT_MIDI, no_file());
    if (got < static_cast<std::int32_t>(kHeaderBytes)) {
      return refuse(SONVEL_LOAD_NOT_MIDI,
                    "it holds " + plural(static_cast<std::uint64_t>(got), "byte", "bytes") +
                        ", fewer than the 14 of a MIDI file's header; it is no "
                        "Standard MIDI File");
    }
    if (std::memcmp(header, "MThd", 4) != 0) {
      return refuse(SONVEL_LOAD_NOT_MIDI,
                    "it is no Standard MIDI File: it begins with '" +
                        tools::printable(std::string(reinterpret_cast<const char*>(header), 4)) +
                        "' where 'MThd' belongs");
    }
    if (const std::uint32_t length = read_u32be(header + 4); length != 6) {
      return refuse(SONVEL_LOAD_NOT_MIDI, "its header chunk says " + std::to_string(length) +
                                              " bytes, and the plug-in takes only a header of 6; "
                                              "save it again as a Standard MIDI File");
    }
    const unsigned format = header[9];
    // Big-endian again: bytes 00 10 give 16 tracks. A count of 0 in format 1 or 2 passes, and the
    // walk then ends right behind the header at byte 14.
    const std::uint32_t tracks = (std::uint32_t{header[10]} << 8) | header[11];
    if (format > 2) {
      return refuse(SONVEL_LOAD_NOT_MIDI,
                    "it is format " + std::to_string(format) + ", and only 0, 1 and 2 load");
    }
    if (format == 0 && tracks != 1) {
      return refuse(SONVEL_LOAD_NOT_MIDI,
                    "it is format 0 with " + plural(tracks, "track", "tracks") +
                        ", and format 0 holds exactly one; save it as format 1");
    }
    return read_tracks(tracks);
  }

 private:
  // The reader takes signed 32-bit numbers, so an offset or count above 2147483647 would turn
  // negative in the cast. Such a request returns 0 instead, which the callers treat as a short
  // read.
  std::int32_t read(void* destination, std::uint32_t count, std::uint64_t offset) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::int32_t>::max();
    if (offset > kLast || count > kLast) return 0;
    return reader_.archive_read_range(name_.c_str(), destination, static_cast<std::int32_t>(count),
                                      static_cast<std::int32_t>(offset));
  }

  // Asks the disk again just to get the reason in words. With an archive open the message has to
  // cover both places that were searched.
  std::string no_file() const {
    const std::string disk = tools::regular_file_size(name_).problem;
    if (reader_.state().isOpen == 1) {
      return "the archive does not hold it, and it cannot be opened on disk: " + disk;
    }
    return "it cannot be opened: " + disk;
  }

  // Stores the reason in walk_ and returns a copy, so notes on earlier tracks survive. decode
  // ignores the copy because read_tracks returns walk_ itself.
  Walk refuse(std::int32_t result, std::string why) {
    walk_.result = result;
    walk_.why = std::move(why);
    return walk_;
  }

  Walk read_tracks(std::uint32_t tracks) {
    // Always at the next unread chunk header at the top of the loop. The first header is at byte
    // 14 and its data at 22; if that track is 20 bytes long, the next header is at 42.
    std::uint64_t offset = kHeaderBytes;
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t track = 0; track < tracks; ++track) {
      const std::string which =
          "track " + std::to_string(track + 1) + " of " + std::to_string(tracks);
      std::uint8_t chunkHeader[kChunkHeaderBytes];
      if (read(chunkHeader, kChunkHeaderBytes, offset) !=
          static_cast<std::int32_t>(kChunkHeaderBytes)) {
        // The byte named is the end of the missing header: for a first track, 14 + 8 = 22.
        return refuse(SONVEL_LOAD_BAD_TRACK, which + " is missing: the file ends before byte " +
                                                 std::to_string(offset + kChunkHeaderBytes) +
                                                 ", where its chunk header would end");
      }
      if (std::memcmp(chunkHeader, "MTrk", 4) != 0) {
        return refuse(
            SONVEL_LOAD_NOT_MIDI,
            which + ": the chunk at byte " + std::to_string(offset) + " is '" +
                tools::printable(std::string(reinterpret_cast<const char*>(chunkHeader), 4)) +
                "', not 'MTrk', and the plug-in skips no chunk of another kind; "
                "remove that chunk");
      }
      const std::uint32_t length = read_u32be(chunkHeader + 4);
      // Tested before the buffer is resized, so a damaged length cannot ask for gigabytes of
      // memory.
      if (length >= kLongestTrackBytes) {
        return refuse(SONVEL_LOAD_NOT_MIDI,
                      which + " (byte " + std::to_string(offset) + ") declares " +
                          std::to_string(length) +
                          " bytes, 16 MiB or more, which the plug-in refuses");
      }
      offset += kChunkHeaderBytes;
      // One buffer serves all tracks. Its size has to equal the declared length exactly, since
      // decode takes the end of the track from it.
      chunk.resize(length);
      const std::int32_t got = read(chunk.data(), length, offset);
      if (got != static_cast<std::int32_t>(length)) {
        // The offset has already moved past the chunk header, so 8 is taken off again to name the
        // byte where the track begins. A failed read, being negative, is shown as 0 bytes.
        return refuse(SONVEL_LOAD_BAD_TRACK,
                      which + " (byte " + std::to_string(offset - kChunkHeaderBytes) +
                          ") declares " + std::to_string(length) + " bytes but only " +
                          std::to_string(got < 0 ? 0 : got) + " follow: the file is cut short");
      }
      // The refusal is already in walk_ when decode returns false.
      if (!decode(which, chunk, offset, track)) return walk_;
      offset += length;
    }
    // Set once every track has been read and decoded; after a refusal it stays 0.
    walk_.endOffset = offset;
    return walk_;
  }

  // Decodes the chunk as the loader does; false once an event fails.
  bool decode(const std::string& which, const std::vector<std::uint8_t>& chunk,
              std::uint64_t chunkOffset, std::uint32_t track) {
    const auto length = static_cast<std::uint32_t>(chunk.size());
    // Has to come before the decoding, which moves the decoder's running status on. The note needs
    // the status that the previous track left behind.
    note_first_event(chunk, chunkOffset, track);
    const sonvel_tool::TrackDecoding decoded =
        sonvel_tool::decode_track_chunk(decoder_, chunk.data(), length);
    if (!decoded.failedAt) return true;
    // An index into this chunk; adding chunkOffset turns it into a position in the file for the
    // message.
    const std::uint32_t start = *decoded.failedAt;
    refuse(SONVEL_LOAD_BAD_TRACK,
           which + ": the event at byte " + std::to_string(chunkOffset + start) +
               " does not decode: " +
               malformed(chunk, start,
                         "the track's data (bytes " + std::to_string(chunkOffset) + " to " +
                             std::to_string(chunkOffset + length - 1) + ")") +
               "; the file is damaged");
    return false;
  }

  // Notes a track whose first event relies on running status. In the chunk 81 00 3C 40 the delta
  // time is 81 00, so index 2 holds 3C, which is below 0x80 and therefore data. If the chunk's
  // data starts at byte 22 of the file, the byte noted is 24.
  void note_first_event(const std::vector<std::uint8_t>& chunk, std::uint64_t chunkOffset,
                        std::uint32_t track) {
    std::size_t at = 0;
    while (at < chunk.size() && (chunk[at] & 0x80u) != 0) ++at;
    ++at;  // the delta time's last byte
    // A chunk that ends inside or right after the delta time is not counted here; whether it
    // decodes is for the decoder to say.
    if (at >= chunk.size() || (chunk[at] & 0x80u) != 0) return;
    // The count rises for each such track, but the details are kept for the first one alone.
    if (walk_.statusless++ == 0) {
      walk_.firstStatuslessTrack = track;
      walk_.firstStatuslessByte = chunkOffset + at;
      walk_.statusThen = decoder_.running_status();
    }
  }

  // What of the event at `start` does not fit in the track's data, which
  // `data` names.
  static std::string malformed(const std::vector<std::uint8_t>& chunk, std::uint32_t start,
                               const std::string& data) {
    // Follows the event in the order a decoder reads it, delta time, status, data, so the first
    // part that does not fit is the one named. The delta bytes 81 00 give (1 << 7) | 0 = 128
    // ticks.
    std::size_t at = start;
    std::uint32_t delta = 0;
    while (at < chunk.size() && (chunk[at] & 0x80u) != 0) {
      delta = (delta << 7) | (chunk[at++] & 0x7Fu);
    }
    if (at >= chunk.size()) return "its delta time runs past the end of " + data;
    delta = (delta << 7) | chunk[at++];
    // The top bit of the 32-bit value is set from 2147483648 ticks upwards.
    if ((delta & 0x80000000u) != 0) return "its delta time is 2^31 ticks or more";
    if (at >= chunk.size()) return "its status byte lies past the end of " + data;
    const unsigned status = chunk[at];
    // What is left once the delta time and the first byte after it are there: the event's own
    // bytes run out. The tests below replace the general wording for system exclusive and meta
    // events, and for a byte below 0x80, which is data under running status.
    std::string what = "its message " + hex_byte(status) + " runs";
    if (status == 0xF0 || status == 0xF7) what = "its system exclusive message runs";
    if (status == 0xFF) what = "its meta event runs";
    if (status < 0x80) what = "its data bytes run";
    return what + " past the end of " + data;
  }

  std::string name_;
  archive::ArchiveReader reader_;
  // One decoder for the whole song, because the running status carries over from one track to the
  // next and a new decoder for each track would lose it.
  midi::EventDecoder decoder_;
  Walk walk_;
};

std::string division_text(const midi::SongRecord& song) {
  if (song.ticksPerQuarter != 0)
    return std::to_string(song.ticksPerQuarter) + " ticks a quarter note";
  return "SMPTE time, " + std::to_string(song.smpteFps) + " frames a second and " +
         std::to_string(song.ticksPerFrame) + " ticks a frame";
}

}  // namespace

// The remainder is padded to three digits: 61005 ms gives "61.005 s", not "61.5 s".
std::string seconds_text(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

// Loads without walking or playing, for a caller that needs nothing but the code.
std::int32_t song_result(const Request& request) {
  SimSonvel simulated;
  const std::int32_t result = load_request(simulated, request);
  simulated.sonvel.exit();
  return result;
}

void check_song(const Request& request, const Limits& limits,
                std::optional<std::int64_t> entryBytes, Item& item) {
  SimSonvel simulated;
  const std::int32_t result = load_request(simulated, request);
  item.result = result;
  // Runs whether or not the load succeeded: a failed load needs its reason, a good one its notes
  // on running status and on where the last track ended.
  const Walk walk = SongWalker(request).run();
  if (result != 0) {
    // The walker's reason is used when it arrived at the same code as the load. If the two differ,
    // the message gives the plug-in's code alone rather than a reason that may not apply.
    const std::string why =
        walk.result == result ? walk.why : "the plug-in refused it with " + std::to_string(result);
    item.add(Severity::Error, result == SONVEL_LOAD_NOT_MIDI ? "not-midi" : "bad-track", why);
    simulated.sonvel.exit();
    return;
  }

  // The pointer is followed without a test because a load that returned 0 has stored the song
  // under this number. The reference belongs to the simulated instance and is not used after its
  // exit below.
  const midi::SongRecord& song = *simulated.sonvel.songs().find_song(kSongNumber);
  // Zero ticks a quarter note can mean two things. With 25 frames a second and 40 ticks a frame
  // the song runs on SMPTE time; if either of those is 0 too, it has no usable division.
  const bool smpte = song.ticksPerQuarter == 0 && song.smpteFps != 0 && song.ticksPerFrame != 0;
  if (song.ticksPerQuarter == 0 && !smpte) {
    item.add(Severity::Error, "no-division",
             "its time division is 0, so the plug-in gives its events no length and sends them "
             "all at once when it is played; save it with ticks per quarter note");
  } else if (smpte) {
    item.add(Severity::Warning, "smpte-division",
             "its time division is " + division_text(song) +
                 ": the plug-in plays it at that frame rate and ignores its tempo changes; save it "
                 "with ticks per quarter note for the tempo it was written with");
  }
  if (song.format == 2) {
    item.add(Severity::Warning, "format-2",
             "it is format 2, a set of songs in one file: the plug-in merges its " +
                 plural(song.trackCount, "track", "tracks") +
                 " and plays them all at once, as format 1; save each song as a file of its own");
  }
  if (walk.statusless != 0) {
    const std::string track = std::to_string(walk.firstStatuslessTrack + 1);
    const std::string of = std::to_string(song.trackCount);
    // Track numbers are kept from 0 and shown from 1. With tracks 2, 3 and 5 of 6 affected, the
    // text reads "track 2 and 2 more of the 6 tracks begin".
    const std::string which = walk.statusless == 1 ? "track " + track + " of " + of + " begins"
                                                   : "track " + track + " and " +
                                                         std::to_string(walk.statusless - 1) +
                                                         " more of the " + of + " tracks begin";
    item.add(
        Severity::Warning, "no-status-byte",
        which + " with a data byte (at byte " + std::to_string(walk.firstStatuslessByte) +
            ") where a status byte belongs: the plug-in reads it under the running status "
            "that the track or song before it left (here " +
            hex_byte(walk.statusThen) +
            "), so it plays on the wrong channel or as no note at all; put the status byte in");
  }
  // Skipped when the caller gives no entry size. Tracks that end at byte 5000 in an entry of 4800
  // bytes are reported; ending exactly at 4800 is right.
  if (entryBytes && static_cast<std::int64_t>(walk.endOffset) > *entryBytes) {
    item.add(Severity::Error, "past-entry",
             "its tracks end at byte " + std::to_string(walk.endOffset) + " but its entry holds " +
                 plural(static_cast<std::uint64_t>(*entryBytes), "byte", "bytes") +
                 ": the plug-in reads the bytes that follow the entry in the archive as the rest "
                 "of the song; pack it again");
  }

  const std::string shape = "format " + std::to_string(song.format) + ", " +
                            plural(song.trackCount, "track", "tracks") + ", " + division_text(song);
  // Play(1, no loop, 1 ms), as a script plays it, at the plug-in's own levels and tempo.
  const sonvel_tool::SongCourse played =
      sonvel_tool::play_song_once(simulated, sonvel_tool::SongOptions{}, [](std::uint64_t) {});
  // Uses the instance that still holds the song, so it must come before exit. Its result answers
  // both questions below: whether a note was sent and how long the song lasts.
  simulated.sonvel.exit();
  if (!played.noteSent) {
    // Without a note the wording depends on whether the song reached its end or the playing was
    // given up after a day.
    item.add(Severity::Warning, "no-note",
             played.complete
                 ? "it ends before its first note: nothing of it sounds; check that the notes were "
                   "exported"
                 : "it sends no note in its first day of playing");
  }
  // A song of exactly the limit passes.
  if (limits.longestSongMs && played.totalMs > *limits.longestSongMs) {
    item.add(Severity::Warning, "too-long",
             "it plays for " +
                 (played.complete ? seconds_text(played.totalMs) : "more than a day") +
                 ", longer than the limit of " + seconds_text(*limits.longestSongMs));
  }
  // Set for songs that loaded; the early return above leaves it untouched.
  item.about = shape + "; plays for " +
               (played.complete ? seconds_text(played.totalMs) : std::string("more than a day")) +
               " from the Play call";
}

}  // namespace dpmx_check
