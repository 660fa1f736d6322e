/*
 * Checks a sound by loading it into a simulated plug-in whose DirectSound device is wrapped, so
 * that every secondary buffer it asks for is recorded with the device's answer. The file is then
 * read a second time, independently of the plug-in, to look at its chunks. Whether the slot was
 * filled decides the path: explain_empty_slot works out which stage failed, note_filled_slot
 * measures the sound and looks for lesser faults. The device stays alive throughout, because the
 * explanation puts further questions to it.
 */
#include "dpmx/sound_check.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive_reader.hpp"
#include "pelvar/sound_calls.hpp"
#include "pelvar/wave_report.hpp"
#include "platform/sim_platform.hpp"
#include "platform/sound_rules.hpp"
#include "sound/pelvar_instance.hpp"
#include "sound/wave_loader.hpp"
#include "tools/bounded_read.hpp"
#include "tools/printable.hpp"
#include "tools/writable_locator.hpp"

namespace dpmx_check {
namespace {

using platform::DWORD;
using platform::HRESULT;
using platform::WAVEFORMATEX;

// "RIFF", a 4-byte size and the form "WAVE".
constexpr std::size_t kRiffHeaderBytes = 12;
// A 4-byte id and a 4-byte size, in front of each chunk's data.
constexpr std::size_t kChunkHeaderBytes = 8;
// A buffer size the device takes whatever the format, for asking it about
// formats alone.
constexpr DWORD kProbeBytes = 4096;

// Every secondary buffer the plug-in asks for: the device's answer, and the
// format and size it was asked about.
struct Creation {
  HRESULT result = 0;
  WAVEFORMATEX format{};
  DWORD bytes = 0;
};

// Passes calls on to the real simulated device and keeps a record of buffer creation. It counts no
// references of its own: it is a member of WatchedSound and lives as long as that does.
class WatchedDevice final : public platform::IDirectSound {
 public:
  // Null until DirectSoundCreate has filled it in, and followed without a test, so no method may
  // be called before that.
  platform::IDirectSound* inner = nullptr;
  // In the order of the requests, refused ones included; the last is the one check_sound explains.
  std::vector<Creation> secondary;

  platform::ULONG AddRef() override { return inner->AddRef(); }
  platform::ULONG Release() override { return inner->Release(); }
  HRESULT CreateSoundBuffer(const platform::DSBUFFERDESC* description,
                            platform::IDirectSoundBuffer** buffer, void* outer) override {
    const HRESULT result = inner->CreateSoundBuffer(description, buffer, outer);
    // The primary buffer says nothing about the file, and a description without a format has
    // nothing to record. An element in the list therefore had a format to copy.
    if (description != nullptr && (description->dwFlags & platform::DSBCAPS_PRIMARYBUFFER) == 0 &&
        description->lpwfxFormat != nullptr) {
      secondary.push_back({result, platform::read_pcm_format(description->lpwfxFormat),
                           description->dwBufferBytes});
    }
    return result;
  }
  HRESULT DuplicateSoundBuffer(platform::IDirectSoundBuffer* original,
                               platform::IDirectSoundBuffer** duplicate) override {
    return inner->DuplicateSoundBuffer(original, duplicate);
  }
  HRESULT SetCooperativeLevel(platform::HWND window, DWORD level) override {
    return inner->SetCooperativeLevel(window, level);
  }

  // The device's answer to a buffer of this format and size.
  HRESULT ask(WAVEFORMATEX format, DWORD bytes) const {
    platform::DSBUFFERDESC description{};
    description.dwSize = platform::DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = sound::kSecondaryBufferFlags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    platform::IDirectSoundBuffer* buffer = nullptr;
    const HRESULT result = inner->CreateSoundBuffer(&description, &buffer, nullptr);
    if (buffer != nullptr) buffer->Release();
    return result;
  }
};

class WatchedSound final : public platform::DirectSound {
 public:
  explicit WatchedSound(platform::DirectSound& inner) : inner_(inner) {}
  HRESULT DirectSoundCreate(const void* guid, platform::IDirectSound** device,
                            void* outer) override {
    const HRESULT result = inner_.DirectSoundCreate(guid, &device_.inner, outer);
    *device = result == 0 ? &device_ : nullptr;
    return result;
  }
  WatchedDevice device_;

 private:
  platform::DirectSound& inner_;
};

// A SimPelvar whose sound device is watched: a fresh plug-in whose first
// _ds_init@16 gets the script's locator.
struct WatchedPelvar {
  // The order of these three members matters: the wrapper is built on the platform and the plug-in
  // on both, and destruction runs the other way round.
  platform::sim::SimPlatform sim;
  WatchedSound sound{sim.sound()};
  sound::Pelvar pelvar{sim.services_with(nullptr, &sound)};

  SoundOutcome load(const Request& request) {
    // The locator has to be set before the load, which looks the name up in that archive.
    pelvar_tool::init_sound(pelvar, 0, request.locator);
    SoundOutcome outcome;
    outcome.result = pelvar.ds_load(request.name.c_str(), 0);
    // Slot 0 is the one the load was asked to fill, so its state tells whether a sound is there,
    // apart from the result code.
    outcome.slotEmpty = pelvar.state().slotInUse[0] == 0;
    return outcome;
  }
};

// Least significant byte first, as RIFF stores numbers: 24 00 00 00 gives 36. There is no range
// test, so the caller must know that four bytes follow.
std::uint32_t read_u32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Needs four bytes at the position as well; parse_failure makes sure of 12 before its first call.
std::string id_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return tools::printable(std::string(reinterpret_cast<const char*>(bytes.data() + at), 4));
}

// The bytes wave_load reads for the request: the archive's entry, as much of
// it as the file holds, or else the disk file.
struct Image {
  std::vector<std::uint8_t> bytes;
  bool read = false;
  bool emptyEntry = false;  // the archive holds the name with no bytes
  std::string problem;      // why nothing was read
};

// Looks in the archive first and falls back to the disk when the name is not there or its entry is
// empty.
Image read_image(const Request& request) {
  Image image;
  archive::ArchiveReader reader;
  if (!request.locator.empty()) {
    std::vector<char> locator = tools::writable_locator(request.locator);
    reader.archive_open(locator.data());
  }
  if (reader.state().isOpen == 1 && reader.archive_find(request.name.c_str()) == 0) {
    const std::int32_t size = reader.state().foundSize;
    if (size > 0) {
      // Read in pieces, so memory grows with the bytes that are there and not with the size the
      // directory claims.
      std::uint8_t chunk[65536];
      auto left = static_cast<std::size_t>(size);
      while (left > 0) {
        const std::size_t got =
            std::fread(chunk, 1, std::min(left, sizeof chunk), reader.state().archiveStream);
        image.bytes.insert(image.bytes.end(), chunk, chunk + got);
        // The file ends before the entry does; without this the loop would never finish.
        if (got == 0) break;
        left -= got;
      }
      reader.close_stream();
      image.read = true;
      return image;
    }
    reader.close_stream();
    // Remembered before the disk is tried, so that the message can mention the empty entry if the
    // disk has no such file either.
    image.emptyEntry = true;
  }
  image.read = tools::read_regular_file(request.name, INT32_MAX, "more than 2 GiB", image.bytes,
                                        &image.problem);
  return image;
}

using pelvar_tool::ChunkSeen;

// Every chunk whose header the image holds, past the RIFF size too.
std::vector<ChunkSeen> chunks_of(std::span<const std::uint8_t> image) {
  std::vector<ChunkSeen> chunks;
  // The callback is used to collect the chunks as they are met; the report that examine_wave
  // builds is dropped.
  pelvar_tool::examine_wave(image, [&chunks](const pelvar_tool::WaveReport&,
                                             const ChunkSeen& chunk) { chunks.push_back(chunk); });
  return chunks;
}

// The pointer leads into the caller's vector and is valid as long as that is unchanged. Null means
// no chunk has this id.
const ChunkSeen* first_chunk(const std::vector<ChunkSeen>& chunks, const char* id) {
  for (const ChunkSeen& chunk : chunks) {
    if (chunk.id == id) return &chunk;
  }
  return nullptr;
}

// The bit count is left out for the ADPCM variants, A-law, mu-law and MPEG. A tag without a case
// here is shown as a number: tag 0x31 with 16 bits starts "16-bit format 0x0031".
std::string format_text(const WAVEFORMATEX& format) {
  const std::string bits = std::to_string(format.wBitsPerSample) + "-bit ";
  std::string encoding;
  switch (format.wFormatTag) {
    case platform::WAVE_FORMAT_PCM:
      encoding = bits + "PCM";
      break;
    case 2:
      encoding = "Microsoft ADPCM";
      break;
    case 3:
      encoding = bits + "floating point";
      break;
    case 6:
      encoding = "A-law";
      break;
    case 7:
      encoding = "mu-law";
      break;
    case 0x11:
      encoding = "IMA ADPCM";
      break;
    case 0x55:
      encoding = "MPEG layer 3";
      break;
    case 0xFFFE:
      encoding = bits + "WAVE_FORMAT_EXTENSIBLE";
      break;
    default: {
      char tag[16];
      std::snprintf(tag, sizeof tag, "0x%04X", unsigned{format.wFormatTag});
      encoding = bits + "format " + tag;
    }
  }
  return encoding + ", " + pelvar_tool::channels_in_words(format.nChannels) + ", " +
         std::to_string(format.nSamplesPerSec) + " Hz";
}

// The changes a conversion can make, smallest first in what they ask.
enum Change : unsigned { kToPcm = 1, kTo16Bits = 2, kToStereo = 4, kTo44100 = 8, kAlign = 16 };

WAVEFORMATEX changed(WAVEFORMATEX format, unsigned changes) {
  if ((changes & kToPcm) != 0) format.wFormatTag = platform::WAVE_FORMAT_PCM;
  if ((changes & kTo16Bits) != 0) format.wBitsPerSample = 16;
  if ((changes & kToStereo) != 0) format.nChannels = 2;
  if ((changes & kTo44100) != 0) format.nSamplesPerSec = 44100;
  // Comes after the fields it uses have been changed. Stereo at 16 bits and 44100 Hz gives 2 * 16
  // / 8 = 4 bytes a frame and 44100 * 4 = 176400 bytes a second.
  if ((changes & (kTo16Bits | kToStereo | kAlign)) != 0) {
    format.nBlockAlign = static_cast<platform::WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  }
  return format;
}

// The fewest changes after which the device takes the format, as words: "convert it to 16-bit
// PCM, stereo". Empty when none does.
std::string conversion(const WatchedDevice& device, const WAVEFORMATEX& format) {
  // Only a change to a field that differs from its goal is tried.
  unsigned useful = 0;
  if (format.wFormatTag != platform::WAVE_FORMAT_PCM) useful |= kToPcm;
  if (format.wBitsPerSample != 16) useful |= kTo16Bits;
  if (format.nChannels != 2) useful |= kToStereo;
  if (format.nSamplesPerSec != 44100) useful |= kTo44100;
  // Realigning is worth a try when either derived field disagrees with the channels, bits and rate
  // the file states.
  const WAVEFORMATEX aligned = changed(format, kAlign);
  if (aligned.nBlockAlign != format.nBlockAlign ||
      aligned.nAvgBytesPerSec != format.nAvgBytesPerSec) {
    useful |= kAlign;
  }
  std::optional<unsigned> best;
  // Each number from 1 to 31 is one combination of the five changes. Zero is left out because the
  // caller has already seen the format refused as it is.
  for (unsigned changes = 1; changes < 32; ++changes) {
    if ((changes & ~useful) != 0) continue;
    // A later combination has to be strictly smaller to win, so among equals the lower number
    // stays: if 16 bits (2) and stereo (4) would each do alone, 16 bits is suggested.
    if (best && std::popcount(changes) >= std::popcount(*best)) continue;
    if (device.ask(changed(format, changes), kProbeBytes) == 0) best = changes;
  }
  if (!best) return {};
  const WAVEFORMATEX to = changed(format, *best);
  // Nothing about the sound itself changes in this case, so the words speak of the header field
  // and not of a conversion.
  if (*best == kAlign) {
    return "set its block alignment to " + std::to_string(to.nBlockAlign) +
           " bytes, its channels times its bytes a sample";
  }
  std::vector<std::string> parts;
  // Encoding and bit depth share one phrase, and the depth is read from the changed format: 8-bit
  // mu-law that needs kToPcm alone becomes "8-bit PCM".
  if ((*best & (kToPcm | kTo16Bits)) != 0)
    parts.push_back(std::to_string(to.wBitsPerSample) + "-bit PCM");
  if ((*best & kToStereo) != 0) parts.push_back("stereo");
  if ((*best & kTo44100) != 0) parts.push_back("44100 Hz");
  std::string words = "convert it to ";
  for (std::size_t i = 0; i < parts.size(); ++i) words += (i == 0 ? "" : ", ") + parts[i];
  return words;
}

// In a WAVEFORMATEX the bits a sample are at offset 14, so a fmt chunk of 14 bytes ends just
// before them. If a data chunk follows directly, the device takes the letters "da" for that field:
// 0x6164, or 24932 bits.
std::string in_place_note(const sound::WaveChunks& chunks) {
  return "its fmt chunk holds " + std::to_string(chunks.formatSize) +
         " bytes, and the device reads " + std::to_string(platform::kPcmFormatBytes) +
         " from where it begins, the bytes after it included";
}

// Why the loader found no fmt or data chunk to take.
std::string parse_failure(std::span<const std::uint8_t> image, const sound::WaveChunks& chunks) {
  // Has to come first, since the tests after it read the ids at bytes 0 and 8 and the size at byte
  // 4.
  if (image.size() < kRiffHeaderBytes) {
    return "it holds " + std::to_string(image.size()) +
           " bytes, fewer than a WAVE file's 12-byte header; it is no WAVE file";
  }
  if (id_at(image, 0) != "RIFF") {
    return "it is no WAVE file: it begins with '" + id_at(image, 0) + "' where 'RIFF' belongs";
  }
  if (id_at(image, 8) != "WAVE") {
    return "it is a RIFF file of the form '" + id_at(image, 8) + "', not 'WAVE'";
  }
  // The size field does not count its own 4 bytes or the id before it: a size of 36 puts the end
  // at byte 44. The sum is made in 64 bits so that a size near 2^32 does not wrap.
  const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(read_u32le(image, 4));
  const std::vector<ChunkSeen> seen = chunks_of(image);
  // A fmt chunk that was found leaves data as the one to look for. The id has a trailing space to
  // fill its four letters, which the name used in the message drops.
  const char* missing = chunks.hasFormat ? "data" : "fmt ";
  const ChunkSeen* chunk = first_chunk(seen, missing);
  const std::string name = chunks.hasFormat ? "data" : "fmt";
  // chunks_of also lists chunks beyond the RIFF size, so a chunk that is in the file but outside
  // that limit can be told from one that is absent.
  if (chunk != nullptr && chunk->offset >= riffEnd) {
    return "its " + name + " chunk lies past the end that its RIFF size sets (byte " +
           std::to_string(riffEnd) + "); save it again";
  }
  if (!chunks.hasFormat && chunk != nullptr && chunk->presentBytes < sound::kMinFormatBytes) {
    return "its fmt chunk holds " + std::to_string(chunk->presentBytes) +
           " bytes, fewer than the 14 the plug-in reads; save it again as 16-bit PCM";
  }
  // Both kinds were found and the parse still failed, so neither can be called missing.
  if (chunks.hasFormat && chunks.hasData) {
    return "its only data chunk is empty and comes before its fmt chunk; save it again";
  }
  return "it has no " + name + " chunk; save it again as 16-bit PCM";
}

// Goes through the stages of a load in order: reading the bytes, finding the chunks, and getting a
// buffer from the device. The first stage that failed gives the one problem added.
void explain_empty_slot(const Request& request, const Image& image, const Creation* creation,
                        const WatchedDevice& device, Item& item) {
  if (!image.read) {
    std::string why = image.problem;
    if (image.emptyEntry) {
      why = "its archive entry holds no bytes, which the plug-in takes as missing, and on disk: " +
            why;
    } else if (!request.locator.empty()) {
      why = "nothing of that name is read: " + why;
    } else {
      why = "it cannot be opened: " + why;
    }
    item.add(Severity::Error, "missing", why);
    return;
  }
  const std::span<const std::uint8_t> bytes(image.bytes);
  sound::WaveChunks chunks;
  // No recorded request means that the load never got as far as the device, so the chunks are to
  // blame.
  if (creation == nullptr) {
    sound::wave_parse(bytes, chunks);
    item.add(Severity::Error, "not-wave", parse_failure(bytes, chunks));
    return;
  }
  sound::wave_parse(bytes, chunks);
  // Asks again with the same format and a size known to be good. If the device agrees now, the
  // original size was the obstacle; if not, it is the format.
  if (device.ask(creation->format, kProbeBytes) == 0) {
    item.add(Severity::Error, "device-refuses-size",
             creation->bytes == 0
                 ? "its data chunk is empty, and the sound device makes no buffer of 0 bytes"
                 : "its data chunk holds " + std::to_string(creation->bytes) +
                       " bytes, and the sound device makes buffers of " +
                       std::to_string(platform::DSBSIZE_MIN) + " to " +
                       std::to_string(platform::DSBSIZE_MAX) + " bytes only");
    return;
  }
  std::string why = "the sound device refuses its format, " + format_text(creation->format);
  // Tested before any conversion is suggested: with a short fmt chunk part of the refused format
  // comes from stray bytes, and advice based on those would mislead.
  if (chunks.hasFormat && chunks.formatSize < platform::kPcmFormatBytes) {
    why = in_place_note(chunks) + ", so it sees " + format_text(creation->format) +
          ", which it refuses; write the fmt chunk whole, " +
          std::to_string(platform::kPcmFormatBytes) + " bytes";
  } else if (const std::string fix = conversion(device, creation->format); !fix.empty()) {
    // When no combination of changes satisfies the device, the message ends with the format and
    // gives no advice.
    why += ": " + fix;
  }
  item.add(Severity::Error, "device-refuses-format", why);
}

void note_filled_slot(const Image& image, const Creation& creation, const Limits& limits,
                      Item& item) {
  const WAVEFORMATEX& format = creation.format;
  // A format the device took has whole frames and a rate; nothing is divided
  // by zero all the same.
  if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0) return;
  // A partial frame at the end is dropped. 176400 bytes at 4 bytes a frame are 44100 frames, and
  // 44100 * 1000 / 44100 = 1000 ms; the 64-bit type keeps the product from overflowing.
  const std::uint64_t frames = creation.bytes / format.nBlockAlign;
  const std::uint64_t ms = frames * 1000 / format.nSamplesPerSec;
  item.about = "a buffer of " + std::to_string(creation.bytes) + " bytes, " + format_text(format) +
               ", " + seconds_text(ms);
  const std::span<const std::uint8_t> bytes(image.bytes);
  sound::WaveChunks chunks;
  // The summary is set by now and stays even if the second reading fails; what follows needs the
  // chunk positions.
  if (!image.read || sound::wave_parse(bytes, chunks) != 1) return;
  if (chunks.formatSize < platform::kPcmFormatBytes) {
    item.add(Severity::Warning, "fmt-in-place",
             in_place_note(chunks) + ": it takes " + std::to_string(format.wBitsPerSample) +
                 " bits a sample from them, which fits by chance; write the fmt chunk whole, " +
                 std::to_string(platform::kPcmFormatBytes) + " bytes");
  }
  for (const ChunkSeen& chunk : chunks_of(bytes)) {
    // A file may hold several data chunks, so the one the loader took is recognised by where its
    // bytes begin, 8 after its header.
    if (chunk.offset + kChunkHeaderBytes != chunks.dataOffset) continue;
    if (chunk.declaredBytes > chunk.presentBytes) {
      // The missing bytes as time: 352800 declared and 176400 present, at 4 bytes a frame and
      // 44100 Hz, are 44100 frames, so the sound stops "1.000 s" early.
      const std::uint64_t lostMs = (chunk.declaredBytes - chunk.presentBytes) / format.nBlockAlign *
                                   1000 / format.nSamplesPerSec;
      item.add(Severity::Warning, "short-data",
               "its data chunk says " + std::to_string(chunk.declaredBytes) + " bytes but only " +
                   std::to_string(chunk.presentBytes) + " follow: the sound stops " +
                   seconds_text(lostMs) + " early; save it again");
    }
    break;
  }
  if (limits.longestSoundMs && ms > *limits.longestSoundMs) {
    item.add(Severity::Warning, "too-long",
             "it lasts " + seconds_text(ms) + ", longer than the limit of " +
                 seconds_text(*limits.longestSoundMs));
  }
}

}  // namespace

// The temporary plug-in lives until the outcome has been returned by value.
SoundOutcome sound_result(const Request& request) { return WatchedPelvar().load(request); }

void check_sound(const Request& request, const Limits& limits, Item& item) {
  WatchedPelvar simulated;
  const SoundOutcome outcome = simulated.load(request);
  item.result = outcome.result;
  item.slotEmpty = outcome.slotEmpty;
  const std::vector<Creation>& made = simulated.sound.device_.secondary;
  // Null when the plug-in asked for no secondary buffer. It points into the simulated device's
  // list, so it must not outlive `simulated`.
  const Creation* creation = made.empty() ? nullptr : &made.back();
  const Image image = read_image(request);
  // The slot decides, not the result code. A filled slot without a recorded request adds nothing
  // to the item.
  if (outcome.slotEmpty) {
    explain_empty_slot(request, image, creation, simulated.sound.device_, item);
  } else if (creation != nullptr) {
    note_filled_slot(image, *creation, limits, item);
  }
}

}  // namespace dpmx_check
