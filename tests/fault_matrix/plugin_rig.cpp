/*
 * Builds a tiny MIDI song and WAV sound byte by byte, stores them loose and packed into an
 * archive, and wraps both plug-ins in a rig that tests drive with ordinary strings and integers.
 * The first call to files() writes the folder and its contents; later calls return the same
 * record. Both plug-ins of a Rig are built on the same simulated services, so a test can load
 * through one of them and then look at slots and buffers through the rig's helpers.
 */
#include "plugin_rig.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "archive/archive_writer.hpp"
#include "tests/support/test_process.hpp"

namespace fault_matrix {

namespace {

// Low byte first, as RIFF fields want: 22050 is 0x5622 and becomes 22 56 00 00.
void put_u32le(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// MIDI chunk lengths go high byte first: 6 becomes 00 00 00 06.
void put_u32be(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_text(Bytes& bytes, const char* text) {
  bytes.insert(bytes.end(), text, text + std::strlen(text));
}

void remove_folder() { std::filesystem::remove_all(files().folder); }

}  // namespace

Bytes song_file() {
  // Each event starts with its delta time; 83 60 is a two-byte one, 3 * 128 + 96 = 480 ticks.
  const Bytes track = {
      0x00, 0xC0, 0x05,                                      // program change
      0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,        // GM System On
      0x00, 0xB0, 0x07, 0x64,                                // channel volume 100
      0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00,  // note, 480 ticks
      0x00, 0x90, 0x3E, 0x40, 0x83, 0x60, 0x80, 0x3E, 0x00,  // note, 480 ticks
      0x00, 0xFF, 0x2F, 0x00,
  };
  Bytes bytes;
  put_text(bytes, "MThd");
  put_u32be(bytes, 6);
  // Format 0, one track, 0x01E0 = 480 ticks per quarter note.
  bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x01, 0x01, 0xE0});
  put_text(bytes, "MTrk");
  put_u32be(bytes, static_cast<std::uint32_t>(track.size()));
  bytes.insert(bytes.end(), track.begin(), track.end());
  return bytes;
}

const Bytes& wave_samples() {
  static const Bytes samples = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x7F};
  return samples;
}

Bytes wave_file() {
  Bytes format;
  format.insert(format.end(), {0x01, 0x00, 0x01, 0x00});  // PCM, mono
  put_u32le(format, kWaveRateHz);
  put_u32le(format, kWaveRateHz * 2);
  format.insert(format.end(), {0x02, 0x00, 0x10, 0x00});  // align 2, 16 bits
  // Built before the RIFF header because the size there counts everything after itself, "WAVE"
  // included: 4 + 24 + 16 = 44, which makes a file of 52 bytes.
  Bytes body;
  put_text(body, "WAVE");
  put_text(body, "fmt ");
  put_u32le(body, static_cast<std::uint32_t>(format.size()));
  body.insert(body.end(), format.begin(), format.end());
  put_text(body, "data");
  put_u32le(body, static_cast<std::uint32_t>(wave_samples().size()));
  body.insert(body.end(), wave_samples().begin(), wave_samples().end());
  Bytes bytes;
  put_text(bytes, "RIFF");
  put_u32le(bytes, static_cast<std::uint32_t>(body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

const Files& files() {
  static const Files made = [] {
    Files f;
    f.folder = (std::filesystem::temp_directory_path() /
                ("fault-matrix-" + std::to_string(test_process::id())))
                   .string();
    std::filesystem::create_directories(f.folder);
    f.songPath = f.folder + "/song.mid";
    f.wavePath = f.folder + "/fx.wav";
    f.archivePath = f.folder + "/data.dpm";
    f.archiveLocator = f.archivePath + ",0";
    const Bytes song = song_file();
    const Bytes wave = wave_file();
    f.waveBytes = static_cast<std::int32_t>(wave.size());
    archive::write_file(f.songPath, {song.begin(), song.end()});
    archive::write_file(f.wavePath, {wave.begin(), wave.end()});
    archive::write_file(f.archivePath,
                        archive::build_archive({{"song.mid", {song.begin(), song.end()}},
                                                {"fx.wav", {wave.begin(), wave.end()}}}));
    return f;
  }();
  // Registered after the record is complete, so at exit the handler runs before the record's
  // destructor and can still read the folder name.
  static const bool cleanup = [] { return std::atexit(remove_folder) == 0; }();
  (void)cleanup;
  return made;
}

Rig::Rig() : services(sim.services()), sonvel(services), pelvar(services) {
  const std::uint32_t handle = 7;
  // The window array is zeroed by its member initializer before this body runs, so the bytes
  // around the handle are 0.
  std::memcpy(window + offsetof(sonvel_pelvar_window, handle), &handle, sizeof handle);
}

std::int32_t Rig::load(const std::string& name, std::int32_t song, const std::string& locator) {
  std::vector<char> text(locator.begin(), locator.end());
  text.push_back('\0');
  return sonvel.load(name.c_str(), song, text.data());
}

std::int32_t Rig::ds_init(const std::string& locator) {
  std::vector<char> text(locator.begin(), locator.end());
  text.push_back('\0');
  return pelvar.ds_init(window, 0, 0, text.data());
}

std::int32_t Rig::is_playing() {
  // Stays -1 unless the plug-in writes through the descriptor, which tells "stored 0" from "stored
  // nothing".
  std::int32_t value = -1;
  sonvel_pelvar_variable descriptor{};
  descriptor.type = SONVEL_PELVAR_TYPE_INTEGER;
  descriptor.value = &value;
  sonvel.is_playing(&descriptor);
  return value;
}

bool Rig::slot_in_use(std::int32_t slot) const {
  return pelvar.state().slotInUse[static_cast<std::size_t>(slot)] != 0;
}

// An empty result means either an unused slot or a buffer the simulated platform has no view of.
Bytes Rig::slot_samples(std::int32_t slot) const {
  if (!slot_in_use(slot)) return {};
  const auto view = sim.view(pelvar.state().slotBuffer[static_cast<std::size_t>(slot)]);
  return view ? view->contents : Bytes{};
}

std::size_t open_descriptors() { return test_process::open_descriptors(); }

}  // namespace fault_matrix
