// sonvel render and pelvar render: how long the file is and where it stops,
// its rate, gain and format, and standard output. Lengths are exact: both
// render on the simulated clock.

#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "render/audio_file_writer.hpp"
#include "tests/tools/fixtures.hpp"
#include "tests/tools/sound_file.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

// Renders short generated songs and sounds with the two tools and checks the result exactly: frame
// counts, rate, peak, container and header sizes. Most tests write an input, run the tool, assert
// its status and only then read the output back through read_sound or read_bytes. Expected lengths
// come from song_length_ms, which asks the info command, or from the limit given on the command
// line. The last test skips the tools and drives the audio file writer directly, because the frame
// limit of a wave file is too large to reach by rendering.
class Render : public ToolTest {
 protected:
  // The song's course in milliseconds from the Play call, as `sonvel info` tells it.
  std::uint64_t song_length_ms(const std::string& file) const {
    const Outcome info = tool({SONVEL_TOOL, "info", file});
    // The number is found backwards from its unit: the nearest '(' before the phrase opens it, and
    // strtoull stops at the first character that is no digit. Without the phrase the result is 0,
    // which the caller's assertion turns into a failure.
    const std::size_t at = info.out.find(" ms from the Play call");
    if (at == std::string::npos) return 0;
    const std::size_t open = info.out.rfind('(', at);
    return std::strtoull(info.out.c_str() + open + 1, nullptr, 10);
  }
};

TEST_F(Render, AnEndlessSongStopsAtTheDefaultMinute) {
  write("endless.mid", endless_song());
  RunLimits limits;
  limits.seconds = 50;
  const Outcome done = tool({SONVEL_TOOL, "render", "-q", "endless.mid", "out.wav"}, {}, limits);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");
  const SoundFile sound = read_sound(path("out.wav"));
  EXPECT_EQ(sound.frames, 60 * 44100);
  // The header holds what the file holds.
  const Bytes bytes = read_bytes(path("out.wav"));
  // A RIFF size field counts what follows its own first 8 bytes, hence the file size less 8.
  EXPECT_EQ(u32le(bytes, 4), bytes.size() - 8);
}

TEST_F(Render, TheSongsEndPlusItsTailWithinTheLimitAtTheRateAsked) {
  write("song.mid", two_note_song());
  const std::uint64_t lengthMs = song_length_ms("song.mid");
  // This catches the 0 of a failed lookup, and it also puts the 0.75 s limit below inside the
  // song, so that the limit and not the end decides that case.
  ASSERT_GT(lengthMs, 1000u);
  struct Case {
    std::vector<std::string> options;
    std::int64_t frames;
    int rate;
  };
  // Without options the tail is 2 s. The product is taken before the division so that only the
  // final frame count is truncated: 1500 ms of song would give 3500 * 44100 / 1000 = 154350
  // frames.
  const Case cases[] = {
      {{}, static_cast<std::int64_t>((lengthMs + 2000) * 44100 / 1000), 44100},
      {{"--tail=0.5", "--rate=22050"},
       static_cast<std::int64_t>((lengthMs + 500) * 22050 / 1000),
       22050},
      {{"--seconds", "0.75"}, 33075, 44100},
      // The tail counts within the limit.
      {{"--tail", "3600", "-s", "3"}, 3 * 44100, 44100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {SONVEL_TOOL, "render", "song.mid", "out.wav", "-q"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const Outcome done = tool(argv);
    ASSERT_EQ(done.status, 0) << done.err;
    const SoundFile sound = read_sound(path("out.wav"));
    EXPECT_EQ(sound.frames, c.frames) << c.frames;
    EXPECT_EQ(sound.rate, c.rate);
    EXPECT_EQ(sound.channels, 2);
  }
}

TEST_F(Render, GainAndNormaliseScaleThePeak) {
  write("song.mid", two_note_song());
  ASSERT_EQ(tool({SONVEL_TOOL, "render", "-q", "song.mid", "plain.wav"}).status, 0);
  ASSERT_EQ(tool({SONVEL_TOOL, "render", "-q", "song.mid", "low.wav", "--gain=-6"}).status, 0);
  ASSERT_EQ(tool({SONVEL_TOOL, "render", "-q", "song.mid", "full.wav", "--normalise"}).status, 0);
  ASSERT_EQ(tool({SONVEL_TOOL, "render", "-q", "song.mid", "peak.wav", "--peak=-12"}).status, 0);
  const float plain = read_sound(path("plain.wav")).peak();
  ASSERT_GT(plain, 0.01f);
  // One step of a 16-bit sample, about 0.00003. The peaks are allowed two of them for rounding.
  const float step = 1.0f / 32767;
  // Gain is relative, so the plain render is its reference: -6 dB is a factor of about 0.501. The
  // two peaks below are absolute, about 0.891 for the default -1 dB and 0.251 for -12 dB, whatever
  // the song's own level.
  EXPECT_NEAR(read_sound(path("low.wav")).peak(), plain * std::pow(10.0f, -6.0f / 20), 2 * step);
  EXPECT_NEAR(read_sound(path("full.wav")).peak(), std::pow(10.0f, -1.0f / 20), 2 * step);
  EXPECT_NEAR(read_sound(path("peak.wav")).peak(), std::pow(10.0f, -12.0f / 20), 2 * step);
}

TEST_F(Render, TheExtensionOrFormatChoosesTheFileFormat) {
  write("song.mid", two_note_song());
  struct Case {
    std::vector<std::string> args;
    std::string file;
    int major;
  };
  // The upper-case extension must work like a lower-case one, and .snd gets its format from the
  // option.
  const Case cases[] = {
      {{"out.flac"}, "out.flac", SF_FORMAT_FLAC},
      {{"out.OGG"}, "out.OGG", SF_FORMAT_OGG},
      {{"out.aiff"}, "out.aiff", SF_FORMAT_AIFF},
      {{"out.snd", "--format=au"}, "out.snd", SF_FORMAT_AU},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {SONVEL_TOOL, "render", "-q", "-s", "1", "song.mid"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome done = tool(argv);
    ASSERT_EQ(done.status, 0) << c.file << ": " << done.err;
    const SoundFile sound = read_sound(path(c.file));
    ASSERT_TRUE(sound.opened) << c.file;
    // The mask drops the sample encoding and byte order, leaving only the container to compare.
    EXPECT_EQ(sound.format & SF_FORMAT_TYPEMASK, c.major) << c.file;
    EXPECT_EQ(sound.frames, 44100) << c.file;
  }
}

TEST_F(Render, StandardOutputGetsTheSameWaveWithItsLengthInTheHeader) {
  write("song.mid", two_note_song());
  ASSERT_EQ(tool({SONVEL_TOOL, "render", "-q", "-s", "1.5", "song.mid", "file.wav"}).status, 0);
  const Outcome piped = tool({SONVEL_TOOL, "render", "-q", "-s", "1.5", "song.mid", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  const Bytes streamed(piped.out.begin(), piped.out.end());
  // 1.5 s at 44100 Hz is 66150 frames, each of two 16-bit samples, so 264600 bytes.
  const std::uint32_t dataBytes = 66150 * 4;
  ASSERT_EQ(streamed.size(), 44u + dataBytes);
  // The 44-byte header less the 8 bytes that the RIFF size leaves out gives 36. The data chunk's
  // own size stands at offset 40.
  EXPECT_EQ(u32le(streamed, 4), 36u + dataBytes);
  EXPECT_EQ(u32le(streamed, 40), dataBytes);
  const Bytes written = read_bytes(path("file.wav"));
  // Keeps the step back from the end of the file within the buffer. Comparing from the end lets
  // the file's header differ from the streamed one.
  ASSERT_GE(written.size(), dataBytes);
  EXPECT_TRUE(std::equal(streamed.end() - dataBytes, streamed.end(), written.end() - dataBytes))
      << "the samples differ";
  // FLAC streams as it comes.
  const Outcome flac =
      tool({SONVEL_TOOL, "render", "-q", "-s", "1", "song.mid", "-", "--format", "flac"});
  ASSERT_EQ(flac.status, 0) << flac.err;
  EXPECT_EQ(flac.out.substr(0, 4), "fLaC");
}

TEST_F(Render, PelvarRendersUntilTheSoundsEndOrTheLimit) {
  write("blip.wav", wave(1, 8000, 16, 800, 0x20));  // 100 ms
  struct Case {
    std::vector<std::string> options;
    std::int64_t frames;
  };
  // The 100 ms sound is seen stopped at 110 ms, which is 4851 frames at 44100 Hz. A looped sound
  // has no end, so there the limit alone sets the length.
  const Case cases[] = {
      // The slots are looked at every 10 ms of virtual time; the first look
      // after the sound's end sees it stopped.
      {{}, 110 * 441 / 10},
      {{"--loop", "--seconds=0.5"}, 22050},
      {{"--loop", "-s", "0.5", "--rate=22050"}, 11025},
  };
  for (const Case& c : cases) {
    // Each case writes over the one before.
    std::vector<std::string> argv = {PELVAR_TOOL, "render", "-q", "--force", "blip.wav", "out.wav"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const Outcome done = tool(argv);
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(read_sound(path("out.wav")).frames, c.frames);
  }
}

TEST_F(Render, AWaveFileTakesNoMoreFramesThanItsHeaderCounts) {
  const render::AudioFormat wav = *render::choose_format("x.wav", "", nullptr);
  // The header's sizes are 32-bit and a stereo frame takes 4 bytes; with 4096 bytes held back that
  // leaves 1073740799 frames. FLAC gets no such limit.
  EXPECT_EQ(render::frame_limit(wav, 2), (0xFFFFFFFFull - 4096) / 4);
  EXPECT_EQ(render::frame_limit(*render::choose_format("x.flac", "", nullptr), 2), UINT64_MAX);

  render::AudioFileWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path("cut.wav"), wav, 2, 8000, 1.0, std::nullopt, &error)) << error;
  writer.set_frame_limit(100);
  const std::vector<float> frames(2 * 60, 0.5f);
  EXPECT_TRUE(writer.write(frames.data(), 60));
  // Only 40 of these 60 frames fit under the limit of 100. They are still written, as the final
  // count shows, but the call returns false; the next one adds nothing.
  EXPECT_FALSE(writer.write(frames.data(), 60));
  EXPECT_FALSE(writer.write(frames.data(), 60));
  EXPECT_TRUE(writer.cut_at_limit());
  ASSERT_TRUE(writer.close(&error)) << error;
  EXPECT_EQ(read_sound(path("cut.wav")).frames, 100);
}

}  // namespace
}  // namespace tools_test
