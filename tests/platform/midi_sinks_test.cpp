/*
 * Checks the log and null sinks through the calls a host makes: open, send, close. The log sink
 * writes to a temporary file, which is read back whole and compared as text, while a simulated
 * clock makes its time stamps exact.
 */
#include "midi_sinks/midi_sinks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sim_platform.hpp"

namespace {

using namespace platform;

std::string read_all(std::FILE* file) {
  // C requires a reposition between writing a stream and reading it, and the reading has to start
  // at the top.
  std::rewind(file);
  std::string text;
  char chunk[256];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

TEST(LogMidiSink, OneLinePerMessageAsSonvelLogPrintsIt) {
  sim::SimPlatform sim(1000);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto midi = sinks::make_log_midi_out(sim.clock(), out);
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(midi->midiOutOpen(&handle, MIDI_MAPPER, 0, 5963, CALLBACK_NULL), MMSYSERR_NOERROR);
  sim.advance(12345);
  midi->midiOutShortMsg(handle, 0x00403C90u);
  // Bytes are printed from the low end up, and all three of them, though a program change (c3) has
  // just one data byte.
  midi->midiOutShortMsg(handle, 0x000005C3u);
  sim.advance(1000);
  char sysex[] = {'\xF0', '\x7E', '\x7F', '\x09', '\x01', '\xF7'};
  MIDIHDR header{};
  header.lpData = sysex;
  header.dwBufferLength = sizeof sysex;
  // Refused, and so never printed.
  EXPECT_EQ(midi->midiOutLongMsg(handle, &header, sizeof header), MIDIERR_UNPREPARED);
  ASSERT_EQ(midi->midiOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(midi->midiOutLongMsg(handle, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_NE(header.dwFlags & MHDR_DONE, 0u);
  midi->midiOutReset(handle);
  ASSERT_EQ(midi->midiOutUnprepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(midi->midiOutClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(midi->midiOutShortMsg(handle, 0x90), MMSYSERR_INVALHANDLE);
  // The stamps are the advances added up: 12345, then 12345 + 1000 = 13345.
  EXPECT_EQ(read_all(out),
            "12345 short 90 3c 40\n"
            "12345 short c3 05 00\n"
            "13345 sysex f0 7e 7f 09 01 f7\n"
            "13345 reset\n");
  std::fclose(out);
}

TEST(NullMidiSink, TakesEverythingAndKeepsTheHandleRules) {
  auto midi = sinks::make_null_midi_out();
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(midi->midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(midi->midiOutShortMsg(handle, 0x00403C90u), MMSYSERR_NOERROR);
  EXPECT_EQ(midi->midiOutClose(handle), MMSYSERR_NOERROR);
  // A closed handle is refused even by a sink that discards everything.
  EXPECT_EQ(midi->midiOutReset(handle), MMSYSERR_INVALHANDLE);
}

}  // namespace
