#pragma once
// The demo's sound effects, synthesized: each is a whole WAVE file.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct SoundEffect {
  std::string name;  // as stored in the archive
  std::vector<std::uint8_t> wave;
};

// blip.wav: 22050 Hz mono, a short rising square blip.
// chime.wav: 44100 Hz stereo, a bell with inharmonic partials, with a LIST
//            chunk before its data as tagged files have.
// whoosh.wav: 22050 Hz stereo, filtered noise that swells and sweeps across.
std::vector<SoundEffect> synthesize_demo_effects();

}  // namespace demo
