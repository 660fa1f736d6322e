#pragma once

namespace platform::audio_out {

// alsa-lib prints its own lines on stderr when there is no sound card or
// sequencer; the one line of ours that says so replaces them.
void quiet_alsa();

}  // namespace platform::audio_out
