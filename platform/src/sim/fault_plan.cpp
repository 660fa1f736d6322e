/*
 * Decides which simulated calls fail. should_fail counts each call it is asked about, per kind,
 * and compares the count with what fail_nth and fail_every have planned. A mutex lets planning and
 * asking happen on different threads.
 */
#include <algorithm>

#include "platform/sim_platform.hpp"

namespace platform::sim {

namespace {

// Indexed by the value of Call, so the order must match that enum.
constexpr std::array<const char*, kCallCount> kCallNames = {
    "midiOutOpen",
    "midiOutClose",
    "midiOutReset",
    "midiOutShortMsg",
    "midiOutLongMsg",
    "midiOutPrepareHeader",
    "midiOutUnprepareHeader",
    "timeGetDevCaps",
    "timeBeginPeriod",
    "timeEndPeriod",
    "timeSetEvent",
    "GlobalAlloc",
    "GlobalLock",
    "GlobalUnlock",
    "GlobalFree",
    "DirectSoundCreate",
    "SetCooperativeLevel",
    "CreateSoundBuffer",
    "DuplicateSoundBuffer",
    "SetFormat",
    "Lock",
    "Unlock",
    "Play",
    "Stop",
    "SetCurrentPosition",
    "GetCurrentPosition",
    "SetFrequency",
    "GetFrequency",
    "SetPan",
    "SetVolume",
    "GetStatus",
};

constexpr std::size_t index_of(Call call) { return static_cast<std::size_t>(call); }

}  // namespace

const char* call_name(Call call) {
  const std::size_t index = index_of(call);
  return index < kCallCount ? kCallNames[index] : "unknown call";
}

// Occurrences start at 1: after 5 calls, an occurrence of 1 plans the failure of call 6.
void FaultPlan::fail_nth(Call call, unsigned occurrence) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[index_of(call)];
  // Occurrences count from now, whatever was seen before.
  entry.failAt.push_back(entry.seen + occurrence);
}

void FaultPlan::fail_every(Call call) {
  std::lock_guard lock(mutex_);
  entries_[index_of(call)].failAll = true;
}

// Drops the plans but keeps the counts, so calls() still reports the whole run.
void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    entry.failAt.clear();
    entry.failAll = false;
  }
}

bool FaultPlan::should_fail(Call call) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[index_of(call)];
  // Counts before deciding, so failed calls are included and the first call is number 1.
  ++entry.seen;
  if (entry.failAll) return true;
  const auto due = std::find(entry.failAt.begin(), entry.failAt.end(), entry.seen);
  if (due == entry.failAt.end()) return false;
  // A planned failure is used up once it happens.
  entry.failAt.erase(due);
  return true;
}

unsigned FaultPlan::calls(Call call) const {
  std::lock_guard lock(mutex_);
  return entries_[index_of(call)].seen;
}

}  // namespace platform::sim
