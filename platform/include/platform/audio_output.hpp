#pragma once
// Where heard sound goes, for the synth and the mixer alike, and the audio
// output devices there are to choose from.
//
//   device            the system's default output device
//   device:NAME       the output device of that name (list_audio_devices())
//   device...,wav:PATH  the device, or the WAV file PATH when it cannot open
//   wav:PATH          the WAV file PATH
//   null              nothing
//
// When the device cannot open and no file is named, both say so in one line
// and play on into nothing, as time passes: the song's and the sounds' timing
// stay what they would be with a device, and no file is written unasked.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct AudioOutput {
  bool device = false;
  std::string deviceName;  // empty: the default device
  std::string wavPath;     // empty: no file
};

// False on a choice it does not know, with the reason in `error`.
bool parse_audio_output(std::string_view text, AudioOutput& choice, std::string& error);

struct AudioDeviceList {
  std::string driver;  // SDL's audio driver in use (SDL_AUDIODRIVER chooses)
  std::vector<std::string> names;
  // Empty when the driver could be started; else why not.
  std::string unavailable;
};

AudioDeviceList list_audio_devices();

}  // namespace platform
