// Every platform call that can fail is made to fail, at each of its
// occurrences, inside each scenario below. The occurrences are counted in a
// clean run of the scenario first. Each run checks the step's result, what
// the plug-in answers afterwards, that it still works (or answers -15 until
// the next Init), and that by the end nothing is left: global blocks, MIDI
// handles, sound buffers, one-shots, timer periods, file descriptors, broken
// device contracts. The only things allowed to stay are what the system
// itself refused to give back: a handle whose close failed, a block whose
// free failed, a period whose end failed (never asked again).

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_rig.hpp"

namespace fault_matrix {
namespace {

using platform::sim::Call;
using platform::sim::kCallCount;

enum class Plugin { Sonvel, Pelvar };

struct Outcome {
  std::int32_t result = 0;
  // SONVEL
  bool deviceOpen = true;  // false: the control exports answer -15 until Init
  std::int32_t playing = 0;
  std::size_t midiHandles = 1;  // open right after the step
  std::size_t songRecords = 1;
  // PELVAR
  bool deviceCreated = true;
  bool slotInUse = true;
  bool samplesCopied = true;
};

struct Scenario {
  const char* name;
  Plugin plugin;
  std::function<void(Rig&)> setup;
  std::function<std::int32_t(Rig&)> step;
  Outcome clean;
  // What a failure of the call gives, at whichever occurrence; a call not
  // listed leaves the clean outcome.
  std::vector<std::pair<Call, Outcome>> failures;
  std::int32_t slot = -1;  // PELVAR: the slot the step fills
};

// ---- setups ----

void sonvel_loaded(Rig& rig) {
  ASSERT_EQ(rig.sonvel.init(), SONVEL_INIT_OPENED);
  ASSERT_EQ(rig.load("SONG.mid", 1, files().archiveLocator), 0);
}

// The clock has sent the first note and its note-off and waits for the second.
void sonvel_playing(Rig& rig) {
  sonvel_loaded(rig);
  ASSERT_EQ(rig.sonvel.play(1, 0, 10), 0);
  rig.sim.advance(600);
  ASSERT_EQ(rig.is_playing(), 1);
  ASSERT_EQ(rig.sim.pending_timers(), 1u);
}

void sonvel_paused(Rig& rig) {
  sonvel_playing(rig);
  ASSERT_EQ(rig.sonvel.pause(1), 0);
}

void pelvar_initialised(Rig& rig) { ASSERT_EQ(rig.ds_init(files().archiveLocator), 0); }

void pelvar_two_slots(Rig& rig) {
  pelvar_initialised(rig);
  ASSERT_EQ(rig.pelvar.ds_load("FX.wav", 0), -files().waveBytes);
  ASSERT_EQ(rig.pelvar.ds_load(files().wavePath.c_str(), 1), -files().waveBytes);
  ASSERT_EQ(rig.pelvar.ds_play(1, 0), 0);
}

// ---- outcomes ----

constexpr Outcome kClosedByOpenFailure{.deviceOpen = false, .midiHandles = 0};

Outcome failed(std::int32_t result, Outcome base) {
  base.result = result;
  return base;
}

// A device_close then device_open inside the step (Stop with 1, Play over a song).
std::vector<std::pair<Call, Outcome>> reopen_failures(Outcome closed) {
  Outcome stranded = closed;
  stranded.midiHandles = 1;
  return {
      {Call::midiOutUnprepareHeader, failed(SONVEL_UNPREPARE_FAILED, stranded)},
      {Call::midiOutClose, failed(SONVEL_CLOSE_FAILED, stranded)},
      {Call::midiOutOpen, failed(SONVEL_REOPEN_FAILED, closed)},
      {Call::GlobalAlloc, failed(SONVEL_REALLOC_FAILED, closed)},
      {Call::GlobalLock, failed(SONVEL_RELOCK_FAILED, closed)},
      {Call::midiOutPrepareHeader, failed(SONVEL_REPREPARE_FAILED, closed)},
  };
}

std::vector<std::pair<Call, Outcome>> with(std::vector<std::pair<Call, Outcome>> list,
                                           std::vector<std::pair<Call, Outcome>> more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    const Outcome stoppedClosed{.deviceOpen = false, .midiHandles = 0};
    const Outcome openFailed = failed(0, {.deviceOpen = false, .midiHandles = 0, .songRecords = 0});
    const Outcome playing{.playing = 1};
    const Outcome notPlaying{.playing = 0};
    const Outcome init{.result = SONVEL_INIT_OPENED, .songRecords = 0};
    const std::int32_t wave = -files().waveBytes;
    std::vector<Scenario> list;

    list.push_back({"SonvelInit",
                    Plugin::Sonvel,
                    [](Rig&) {},
                    [](Rig& rig) { return rig.sonvel.init(); },
                    init,
                    {{Call::midiOutOpen, openFailed},
                     {Call::GlobalAlloc, openFailed},
                     {Call::GlobalLock, openFailed},
                     {Call::midiOutPrepareHeader, openFailed}}});

    // Init over a playing song stops its clock and gives back its session
    // first; a handle stranded by a refused unprepare or close is closed by the
    // open that follows.
    list.push_back({"SonvelInitWhilePlaying",
                    Plugin::Sonvel,
                    sonvel_playing,
                    [](Rig& rig) { return rig.sonvel.init(); },
                    init,
                    {{Call::midiOutClose, init},
                     {Call::midiOutOpen, openFailed},
                     {Call::GlobalAlloc, openFailed},
                     {Call::GlobalLock, openFailed},
                     {Call::midiOutPrepareHeader, openFailed}}});

    // Without caps the bounds are zero, the resolution becomes 0, and the
    // system refuses a period of 0.
    list.push_back({"SonvelPlay",
                    Plugin::Sonvel,
                    sonvel_loaded,
                    [](Rig& rig) { return rig.sonvel.play(1, 0, 10); },
                    playing,
                    {{Call::timeGetDevCaps, failed(SONVEL_PERIOD_FAILED, notPlaying)},
                     {Call::timeBeginPeriod, failed(SONVEL_PERIOD_FAILED, notPlaying)},
                     {Call::timeSetEvent, failed(SONVEL_ARM_FAILED, notPlaying)}}});

    list.push_back({"SonvelPlayWhilePlaying", Plugin::Sonvel, sonvel_playing,
                    [](Rig& rig) { return rig.sonvel.play(1, 0, 10); }, playing,
                    with(reopen_failures(stoppedClosed),
                         {{Call::timeGetDevCaps, failed(SONVEL_PERIOD_FAILED, notPlaying)},
                          {Call::timeBeginPeriod, failed(SONVEL_PERIOD_FAILED, notPlaying)},
                          {Call::timeSetEvent, failed(SONVEL_ARM_FAILED, notPlaying)}})});

    list.push_back({"SonvelPause",
                    Plugin::Sonvel,
                    sonvel_playing,
                    [](Rig& rig) { return rig.sonvel.pause(1); },
                    {.playing = 2},
                    {}});

    list.push_back({"SonvelResume",
                    Plugin::Sonvel,
                    sonvel_paused,
                    [](Rig& rig) { return rig.sonvel.pause(-1); },
                    playing,
                    {{Call::timeSetEvent, failed(SONVEL_RESUME_FAILED, notPlaying)}}});

    const auto stopFailures =
        with(reopen_failures(stoppedClosed),
             {{Call::timeEndPeriod, failed(SONVEL_END_PERIOD_FAILED, notPlaying)}});
    list.push_back({"SonvelStopReopen", Plugin::Sonvel, sonvel_playing,
                    [](Rig& rig) { return rig.sonvel.stop(1); }, notPlaying, stopFailures});
    list.push_back({"SonvelStopPausedReopen", Plugin::Sonvel, sonvel_paused,
                    [](Rig& rig) { return rig.sonvel.stop(1); }, notPlaying, stopFailures});

    // Exit frees the songs before it closes, so its failures come with them freed.
    const Outcome exited{.deviceOpen = false, .midiHandles = 0, .songRecords = 0};
    Outcome exitStranded = exited;
    exitStranded.midiHandles = 1;
    list.push_back({"SonvelExit",
                    Plugin::Sonvel,
                    sonvel_playing,
                    [](Rig& rig) { return rig.sonvel.exit(); },
                    exited,
                    {{Call::midiOutUnprepareHeader, failed(SONVEL_UNPREPARE_FAILED, exitStranded)},
                     {Call::midiOutClose, failed(SONVEL_CLOSE_FAILED, exitStranded)}}});

    // The clock's own calls: a looping song walked for three and a half
    // seconds. A one-shot that cannot be armed stops the song.
    list.push_back({"SonvelClockLooping",
                    Plugin::Sonvel,
                    [](Rig& rig) {
                      sonvel_loaded(rig);
                      ASSERT_EQ(rig.sonvel.play(1, 1, 10), 0);
                    },
                    [](Rig& rig) {
                      rig.sim.advance(3500);
                      return 0;
                    },
                    playing,
                    {{Call::timeSetEvent, notPlaying}}});

    // _ds_init@16 undoes nothing: once the device exists, loads make buffers.
    list.push_back(
        {"PelvarInit",
         Plugin::Pelvar,
         [](Rig&) {},
         [](Rig& rig) { return rig.ds_init(files().archiveLocator); },
         {},
         {{Call::DirectSoundCreate, {.result = PELVAR_INIT_FAILED, .deviceCreated = false}},
          {Call::SetCooperativeLevel, {.result = PELVAR_INIT_FAILED}},
          {Call::CreateSoundBuffer, {.result = PELVAR_INIT_FAILED}},
          {Call::SetFormat, {.result = PELVAR_INIT_FAILED}}}});

    // A load into a playing slot, from the archive: the old sound goes first,
    // whatever the new load gives.
    list.push_back({"PelvarLoad",
                    Plugin::Pelvar,
                    pelvar_two_slots,
                    [](Rig& rig) { return rig.pelvar.ds_load("fx.WAV", 1); },
                    {.result = wave},
                    {{Call::CreateSoundBuffer, {.result = wave, .slotInUse = false}},
                     {Call::Lock, {.result = wave, .samplesCopied = false}}},
                    1});

    // A failed duplicate leaves the destination empty, never in use without a buffer.
    list.push_back({"PelvarDup",
                    Plugin::Pelvar,
                    pelvar_two_slots,
                    [](Rig& rig) { return rig.pelvar.ds_dup(1, 0); },
                    {},
                    {{Call::DuplicateSoundBuffer, {.slotInUse = false}}},
                    1});
    list.push_back({"PelvarDupOntoItself",
                    Plugin::Pelvar,
                    pelvar_two_slots,
                    [](Rig& rig) { return rig.pelvar.ds_dup(0, 0); },
                    {},
                    {{Call::DuplicateSoundBuffer, {.slotInUse = false}}},
                    0});
    return list;
  }();
  return all;
}

struct MatrixCase {
  std::size_t scenario;
  std::optional<Call> call;
  unsigned occurrence = 0;
};

void PrintTo(const MatrixCase& matrixCase, std::ostream* out) {
  *out << scenarios()[matrixCase.scenario].name;
  if (matrixCase.call) {
    *out << ", " << platform::sim::call_name(*matrixCase.call) << " failing at its occurrence "
         << matrixCase.occurrence;
  }
}

std::array<unsigned, kCallCount> call_counts(platform::sim::FaultPlan& faults) {
  std::array<unsigned, kCallCount> counts{};
  for (std::size_t i = 0; i < kCallCount; ++i) counts[i] = faults.calls(static_cast<Call>(i));
  return counts;
}

// How often each call happens in the step of a clean run.
std::array<unsigned, kCallCount> clean_occurrences(const Scenario& scenario) {
  Rig rig;
  scenario.setup(rig);
  const auto before = call_counts(rig.sim.faults());
  scenario.step(rig);
  auto after = call_counts(rig.sim.faults());
  for (std::size_t i = 0; i < kCallCount; ++i) after[i] -= before[i];
  return after;
}

std::vector<MatrixCase> clean_cases() {
  std::vector<MatrixCase> cases;
  for (std::size_t s = 0; s < scenarios().size(); ++s) cases.push_back({s, std::nullopt, 0});
  return cases;
}

std::vector<MatrixCase> fault_cases() {
  std::vector<MatrixCase> cases;
  for (std::size_t s = 0; s < scenarios().size(); ++s) {
    const auto counts = clean_occurrences(scenarios()[s]);
    for (std::size_t call = 0; call < kCallCount; ++call) {
      for (unsigned k = 1; k <= counts[call]; ++k) cases.push_back({s, static_cast<Call>(call), k});
    }
  }
  return cases;
}

std::string case_name(const testing::TestParamInfo<MatrixCase>& info) {
  std::string name = scenarios()[info.param.scenario].name;
  if (info.param.call) {
    name += std::string("_") + platform::sim::call_name(*info.param.call) + "_" +
            std::to_string(info.param.occurrence);
  }
  return name;
}

Outcome expected_outcome(const Scenario& scenario, std::optional<Call> call) {
  if (call) {
    for (const auto& [failing, outcome] : scenario.failures) {
      if (failing == *call) return outcome;
    }
  }
  return scenario.clean;
}

void check_sonvel_after(Rig& rig, const Outcome& expected) {
  midi::Sonvel& sonvel = rig.sonvel;
  EXPECT_EQ(sonvel.player().output.deviceOpen, expected.deviceOpen ? 1 : 0);
  EXPECT_EQ(rig.is_playing(), expected.playing);
  EXPECT_EQ(rig.sim.open_midi_handles(), expected.midiHandles);
  EXPECT_EQ(sonvel.songs().size(), expected.songRecords);
  if (!expected.deviceOpen) {
    EXPECT_EQ(sonvel.play(1, 0, 10), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.pause(0), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.stop(1), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.volume(64), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.pan(0), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.exit(), SONVEL_NOT_OPEN);
    EXPECT_EQ(sonvel.tempo(0), 0);
    EXPECT_EQ(rig.load(files().songPath, 9, ""), 0);
    EXPECT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  }
  // It plays a song to its end again.
  ASSERT_EQ(rig.load(files().songPath, 1, ""), 0);
  rig.sim.clear_midi_log();
  EXPECT_EQ(sonvel.play(1, 0, 10), 0);
  rig.sim.advance(2000);
  EXPECT_EQ(rig.is_playing(), 0);
  bool noteSent = false;
  for (const auto& record : rig.sim.midi_log()) {
    noteSent |=
        record.kind == platform::sim::MidiRecord::Kind::Short && record.message == kFirstNoteOn;
  }
  EXPECT_TRUE(noteSent);
}

void check_pelvar_after(Rig& rig, const Scenario& scenario, const Outcome& expected) {
  sound::Pelvar& pelvar = rig.pelvar;
  EXPECT_EQ(pelvar.state().deviceCreated, expected.deviceCreated ? 1 : 0);
  if (scenario.slot >= 0) {
    EXPECT_EQ(rig.slot_in_use(scenario.slot), expected.slotInUse);
    if (expected.slotInUse) {
      EXPECT_EQ(pelvar.ds_getf(scenario.slot), -static_cast<std::int32_t>(kWaveRateHz));
      if (expected.samplesCopied) {
        EXPECT_EQ(rig.slot_samples(scenario.slot), wave_samples());
      } else {
        EXPECT_NE(rig.slot_samples(scenario.slot), wave_samples());
      }
    } else {
      EXPECT_EQ(pelvar.ds_getf(scenario.slot), 0);
      EXPECT_EQ(pelvar.ds_stat(scenario.slot), 0);
    }
  }
  // Init never runs twice; loads work as long as the device exists.
  EXPECT_EQ(rig.ds_init(""), 0);
  if (expected.deviceCreated) {
    EXPECT_EQ(pelvar.ds_load(files().wavePath.c_str(), 7), -files().waveBytes);
    EXPECT_EQ(rig.slot_samples(7), wave_samples());
    EXPECT_EQ(pelvar.ds_loop(7, 0), 0);
    EXPECT_EQ(pelvar.ds_stat(7), -5);
  } else {
    EXPECT_EQ(pelvar.ds_load(files().wavePath.c_str(), 7), 0);
    EXPECT_FALSE(rig.slot_in_use(7));
  }
}

class FaultMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, ResultRecoveryAndNothingLeft) {
  const MatrixCase& matrixCase = GetParam();
  const Scenario& scenario = scenarios()[matrixCase.scenario];
  const Outcome expected = expected_outcome(scenario, matrixCase.call);
  const std::size_t descriptorsBefore = open_descriptors();
  {
    Rig rig;
    scenario.setup(rig);
    if (HasFatalFailure()) return;
    platform::sim::FaultPlan& faults = rig.sim.faults();
    unsigned seenBefore = 0;
    if (matrixCase.call) {
      seenBefore = faults.calls(*matrixCase.call);
      faults.fail_nth(*matrixCase.call, matrixCase.occurrence);
    }
    const std::int32_t result = scenario.step(rig);
    if (matrixCase.call) {
      // The fault was really met inside the step.
      ASSERT_GE(faults.calls(*matrixCase.call) - seenBefore, matrixCase.occurrence);
    }
    faults.clear();
    EXPECT_EQ(result, expected.result);

    if (scenario.plugin == Plugin::Sonvel) {
      check_sonvel_after(rig, expected);
      EXPECT_EQ(rig.sonvel.exit(), 0);
      EXPECT_EQ(rig.sonvel.songs().size(), 0u);
    } else {
      check_pelvar_after(rig, scenario, expected);
      EXPECT_EQ(rig.pelvar.ds_rel(0, 0), 0);
      EXPECT_EQ(rig.sim.live_sound_buffers(), 0u);
    }

    const bool refused = matrixCase.call.has_value();
    EXPECT_EQ(rig.sim.live_global_blocks(),
              refused && *matrixCase.call == Call::GlobalFree ? 1u : 0u);
    EXPECT_EQ(rig.sim.open_midi_handles(), 0u);
    EXPECT_EQ(rig.sim.active_periods(), refused && *matrixCase.call == Call::timeEndPeriod ? 1 : 0);
    EXPECT_EQ(rig.sim.pending_timers(), 0u);
    EXPECT_EQ(open_descriptors(), descriptorsBefore);
    for (const std::string& broken : rig.sim.contract_violations()) ADD_FAILURE() << broken;
  }
}

INSTANTIATE_TEST_SUITE_P(Clean, FaultMatrix, testing::ValuesIn(clean_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(EachFailure, FaultMatrix, testing::ValuesIn(fault_cases()), case_name);

// Loading a song needs nothing of the platform: with every call failing it
// still loads, and the song plays once the platform works again.
TEST(FaultMatrixLoad, LoadNeedsNoPlatformCall) {
  Rig rig;
  ASSERT_EQ(rig.sonvel.init(), SONVEL_INIT_OPENED);
  for (std::size_t i = 0; i < kCallCount; ++i) rig.sim.faults().fail_every(static_cast<Call>(i));
  const auto before = call_counts(rig.sim.faults());
  EXPECT_EQ(rig.load("song.mid", 1, files().archiveLocator), 0);
  EXPECT_EQ(rig.load(files().songPath, 2, ""), 0);
  EXPECT_EQ(call_counts(rig.sim.faults()), before);
  rig.sim.faults().clear();
  EXPECT_EQ(rig.sonvel.play(2, 0, 10), 0);
  rig.sim.advance(2000);
  EXPECT_EQ(rig.is_playing(), 0);
  EXPECT_EQ(rig.sonvel.exit(), 0);
  EXPECT_EQ(rig.sim.live_global_blocks(), 0u);
}

}  // namespace
}  // namespace fault_matrix
