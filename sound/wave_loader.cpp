#include "sound/wave_loader.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/regular_file.hpp"
#include "memory/large_block.hpp"

namespace sound {
namespace {

using platform::DWORD;
using platform::IDirectSoundBuffer;
using platform::WAVEFORMATEX;

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;

// Little-endian 32-bit value at `offset`; the caller has checked that four
// bytes are there.
std::uint32_t read_u32le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool id_is(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&id)[5]) {
  return std::memcmp(bytes.data() + offset, id, 4) == 0;
}

// Uninitialised on purpose: every byte used is read from the file first.
struct FileImage {
  memory::Block block;
  std::size_t bytesRead = 0;

  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(block.get()); }
};

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// How many bytes the stream holds from where it stands to its end: an entry
// may claim more than its file has, and no more image is made than can be
// read. A stream whose end cannot be told is taken at the entry's word.
std::size_t bytes_left(std::FILE* stream, std::int32_t claimed) {
  const long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return static_cast<std::size_t>(claimed);
  const long end = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0) return 0;
  return end > here ? static_cast<std::size_t>(end - here) : 0;
}

// The whole entry from the stream that archive_find left open; the stream is
// handed back on every path. False when the entry cannot be used, so the disk
// is tried instead.
bool read_archive_entry(archive::ArchiveReader& reader, FileImage& image,
                        std::int32_t& loadedSize) {
  const std::int32_t foundSize = reader.state().foundSize;
  // An empty entry counts as missing. A negative size cannot be allocated, and
  // is taken the same way.
  if (foundSize <= 0) {
    reader.close_stream();
    return false;
  }
  std::FILE* stream = reader.state().archiveStream;
  const std::size_t readable =
      std::min(static_cast<std::size_t>(foundSize), bytes_left(stream, foundSize));
  image.block = memory::Block(readable, memory::Block::Written::whole);
  if (image.block) {
    image.bytesRead = std::fread(image.bytes(), 1, readable, stream);
    loadedSize = foundSize;
  }
  reader.close_stream();
  return true;
}

void read_disk_file(const char* fileName, FileImage& image, std::int32_t& loadedSize) {
  std::unique_ptr<std::FILE, CloseFile> file(archive::open_regular_file(fileName));
  if (!file) return;
  // The file is read whole at once, into the image: through a buffer of its
  // own, the seek to the end and the read would each read one more block.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return;
  const long length = std::ftell(file.get());
  // loadedSize is a signed 32-bit count; a length that cannot be told or does
  // not fit it gives no image.
  if (length < 0 || length > INT32_MAX) return;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return;
  image.block = memory::Block(static_cast<std::size_t>(length), memory::Block::Written::whole);
  if (!image.block) return;
  image.bytesRead = std::fread(image.bytes(), 1, static_cast<std::size_t>(length), file.get());
  loadedSize = static_cast<std::int32_t>(image.bytesRead);
}

}  // namespace

WaveChunkChoice::Step WaveChunkChoice::see(const std::uint8_t* id, std::size_t body,
                                           std::size_t presentSize) {
  if (std::memcmp(id, "fmt ", 4) == 0) {
    if (!chunks_.hasFormat) {
      if (presentSize < kMinFormatBytes) return Step::Refused;
      chunks_.hasFormat = true;
      chunks_.formatOffset = body;
      chunks_.formatSize = presentSize;
      if (dataNotEmpty_) return Step::Taken;
    }
  } else if (std::memcmp(id, "data", 4) == 0) {
    if (!dataNotEmpty_) {
      chunks_.hasData = true;
      chunks_.dataOffset = body;
      chunks_.dataSize = static_cast<std::uint32_t>(presentSize);
      dataNotEmpty_ = presentSize != 0;
      if (chunks_.hasFormat) return Step::Taken;
    }
  }
  return Step::More;
}

int wave_parse(std::span<const std::uint8_t> image, WaveChunks& chunks) {
  chunks = WaveChunks{};
  if (image.size() < kRiffHeaderBytes || !id_is(image, 0, "RIFF") || !id_is(image, 8, "WAVE")) {
    return 0;
  }
  // A RIFF size larger than the image is cut to the image: what is present loads.
  const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(read_u32le(image, 4));
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(riffEnd, image.size()));
  std::size_t position = kRiffHeaderBytes;
  WaveChunkChoice choice;
  while (position < end) {
    // A chunk header cut short by the end of the image ends the walk.
    if (image.size() - position < kChunkHeaderBytes) break;
    const std::uint32_t declaredSize = read_u32le(image, position + 4);
    const std::size_t body = position + kChunkHeaderBytes;
    // A body cut short by the end of the image counts as the part that is present.
    const std::size_t presentSize = std::min<std::size_t>(declaredSize, image.size() - body);
    const WaveChunkChoice::Step step = choice.see(image.data() + position, body, presentSize);
    if (step != WaveChunkChoice::Step::More) {
      chunks = choice.chunks();
      return step == WaveChunkChoice::Step::Taken ? 1 : 0;
    }
    // 64-bit arithmetic: a size near 4 GiB cannot wrap the position.
    const std::uint64_t next =
        static_cast<std::uint64_t>(body) + declaredSize + (declaredSize & 1u);
    if (next >= end) break;
    position = static_cast<std::size_t>(next);
  }
  chunks = choice.chunks();
  return 0;
}

IDirectSoundBuffer* wave_load(archive::ArchiveReader& reader, const SoundState& state,
                              const char* fileName, std::int32_t& loadedSize) {
  if (state.deviceCreated == 0) return nullptr;
  loadedSize = 0;
  FileImage image;
  bool fromArchive = false;
  if (reader.state().isOpen == 1 && reader.archive_find(fileName) == 0) {
    fromArchive = read_archive_entry(reader, image, loadedSize);
  }
  if (!fromArchive) read_disk_file(fileName, image, loadedSize);
  if (!image.block) return nullptr;

  const std::span<const std::uint8_t> bytes(image.bytes(), image.bytesRead);
  WaveChunks chunks;
  if (wave_parse(bytes, chunks) != 1) return nullptr;

  // The device reads the format in place as a whole structure. When the image
  // ends before that structure does, a zero-padded copy stands in for it.
  WAVEFORMATEX paddedFormat{};
  WAVEFORMATEX* format = nullptr;
  if (image.bytesRead - chunks.formatOffset >= sizeof(WAVEFORMATEX)) {
    format = reinterpret_cast<WAVEFORMATEX*>(image.bytes() + chunks.formatOffset);
  } else {
    std::memcpy(&paddedFormat, image.bytes() + chunks.formatOffset,
                image.bytesRead - chunks.formatOffset);
    format = &paddedFormat;
  }

  // The device's buffer is memory of its own, which blocks kept from earlier
  // loads and not taken by this one must not stand in the way of.
  memory::drop_kept_blocks();

  platform::DSBUFFERDESC description{};
  description.dwSize = platform::DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = kSecondaryBufferFlags;
  description.dwBufferBytes = chunks.dataSize;
  description.dwReserved = 0;
  description.lpwfxFormat = format;
  IDirectSoundBuffer* buffer = nullptr;
  const platform::HRESULT created =
      state.soundDevice->CreateSoundBuffer(&description, &buffer, nullptr);
  if (created != 0) {
    if (buffer != nullptr) buffer->Release();
    return nullptr;
  }
  if (buffer == nullptr) return nullptr;

  void* region1 = nullptr;
  DWORD region1Bytes = 0;
  void* region2 = nullptr;
  DWORD region2Bytes = 0;
  if (buffer->Lock(0, chunks.dataSize, &region1, &region1Bytes, &region2, &region2Bytes, 0) == 0) {
    // Never more than the data chunk holds, whatever the regions' lengths say.
    const std::uint8_t* data = image.bytes() + chunks.dataOffset;
    const DWORD first = std::min(region1Bytes, chunks.dataSize);
    if (region1 != nullptr && first != 0) std::memcpy(region1, data, first);
    const DWORD second = std::min(region2Bytes, chunks.dataSize - first);
    if (region2 != nullptr && second != 0) std::memcpy(region2, data + first, second);
    buffer->Unlock(region1, region1Bytes, region2, region2Bytes);
  }
  return buffer;
}

}  // namespace sound
