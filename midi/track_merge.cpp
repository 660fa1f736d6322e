#include "midi/track_merge.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace midi {
namespace {

// 1 for 0, else 0, for a byte; written so that no compiler makes a branch of it.
inline std::uint32_t is_zero(std::uint32_t byte) { return (byte - 1u) >> 31; }

// Control changes 7 and 10, on any channel, become kinds of their own. Which
// kind a message makes is a coin toss for the branch predictor, so where the
// machine's byte order allows, the payload is put together with masks and
// stored whole; each kind's fields land where its own layout has them. The
// payload is made as two 32-bit words: a 32-bit processor would otherwise
// work every 64-bit mask in pairs of registers, of which it has few.
inline void make_short(EventRecord* at, std::uint32_t ticks, std::uint32_t message) {
  EventRecord* event = new (at) EventRecord;
  event->ticks = ticks;
  const std::uint32_t controlChange = is_zero((message & 0xF0u) ^ 0xB0u);
  const std::uint32_t controller = (message >> 8) & 0xFFu;
  const std::uint32_t volume = controlChange & is_zero(controller ^ 7u);
  const std::uint32_t pan = controlChange & is_zero(controller ^ 10u);
  const std::uint32_t value = (message >> 16) & 0xFFu;
  const std::uint32_t channel = message & 0x0Fu;
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(offsetof(ChannelVolumePayload, value) == 0 &&
                  offsetof(ChannelVolumePayload, channel) == 1 &&
                  offsetof(ChannelPanPayload, value) == 0 &&
                  offsetof(ChannelPanPayload, channel) == 4);
    event->kind = static_cast<std::uint8_t>(ShortMessage + 3 * volume + 4 * pan);
    const std::uint32_t volumeWord = value | channel << 8;
    // The short message and the volume payload lie in the first word; the
    // pan payload has its channel in the second.
    const std::uint32_t payload[2] = {
        message ^ ((message ^ volumeWord) & (0u - volume)) ^ ((message ^ value) & (0u - pan)),
        channel & (0u - pan)};
    std::memcpy(&event->sysex, payload, sizeof payload);
  } else if (volume != 0) {
    event->kind = ChannelVolume;
    event->volume = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(channel)};
  } else if (pan != 0) {
    event->kind = ChannelPan;
    event->pan = {static_cast<std::int32_t>(value), static_cast<std::uint8_t>(channel)};
  } else {
    event->kind = ShortMessage;
    event->message = message;
  }
}

constexpr std::size_t kPrefetchEvents = 32;

// Track numbers fit 16 bits; a key of all ones stands for the padding leaves
// and sorts after every real key.
constexpr std::uint64_t kNoTrack = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kFinishedKey = std::uint64_t{kFinishedTime} << 16;
constexpr unsigned kMaxDepth = 16;

std::uint64_t key_of(const TimedEvent& event, std::size_t track) {
  return (std::uint64_t{event.time} << 16) | track;
}

struct Cursor {
  const TimedEvent* next;
  EventRecord* record;
};

// A tournament tree of the tracks' current events keyed by (time, track)
// picks exactly the track that a scan in index order would. A track whose
// current event is at kFinishedTime never wins, so it stays finished even
// when later events of it would have earlier times.
struct Tournament {
  std::vector<Cursor> cursors;
  // losers[node] holds the key that lost at that node; leaf t is node
  // leaves + t, the root node 1.
  std::vector<std::uint64_t> losers;
  std::size_t leaves = 1;
  unsigned depth = 0;
  std::uint64_t winner = kNoTrack;

  explicit Tournament(DecodedTracks& tracks) : cursors(tracks.track_count()) {
    const std::size_t trackCount = cursors.size();
    while (leaves < trackCount) {
      leaves *= 2;
      ++depth;
    }
    for (std::size_t t = 0; t < trackCount; ++t) cursors[t] = {tracks.events(t), tracks.records(t)};
    losers.assign(leaves, kNoTrack);
    std::vector<std::uint64_t> winners(2 * leaves, kNoTrack);
    for (std::size_t t = 0; t < trackCount; ++t) winners[leaves + t] = key_of(*cursors[t].next, t);
    for (std::size_t node = leaves - 1; node >= 1; --node) {
      losers[node] = std::max(winners[2 * node], winners[2 * node + 1]);
      winners[node] = std::min(winners[2 * node], winners[2 * node + 1]);
    }
    winner = winners[1];
  }
};

// The merge itself, for a tree of `Depth` levels, so that replaying a leaf's
// path is straight-line code. An event at the same time as the one before it
// in its track still wins, being tied with it, so the tree is not replayed
// for it: in 32-bit code, which compares the 64-bit keys in pairs of
// registers, a replay costs more than the branch's wrong guesses, and in
// 64-bit code the two come out even. Which key wins at a node is a coin toss
// for the branch predictor too: the one select per node, with the loser
// worked out from it, is what compilers make a conditional move of, where a
// pair of selects becomes a branch.
template <unsigned Depth>
EventRecord* run_tournament(Tournament& tree, EventRecord* out) {
  Cursor* const cursors = tree.cursors.data();
  std::uint64_t* const loser = tree.losers.data();
  const std::size_t leaves = std::size_t{1} << Depth;
  std::uint64_t winner = tree.winner;
  std::uint32_t previousTime = 0;
  while (winner < kFinishedKey) {
    const auto track = static_cast<std::size_t>(winner & 0xFFFF);
    const auto time = static_cast<std::uint32_t>(winner >> 16);
    Cursor& cursor = cursors[track];
    const std::uint32_t word = cursor.next->word;
    ++cursor.next;
    // The tracks are read as many streams at once; asking ahead for the
    // winner's next events keeps the merge from waiting on memory.
    __builtin_prefetch(cursor.next + kPrefetchEvents);
    if (word < kMetaWord) {
      make_short(out++, time - previousTime, word);
      previousTime = time;
    } else if (word == kRecordWord) {
      EventRecord* kept = new (out++) EventRecord(std::move(*cursor.record++));
      kept->ticks = time - previousTime;
      previousTime = time;
    }
    if (cursor.next->time == time) continue;
    std::uint64_t key = key_of(*cursor.next, track);
    [&]<unsigned... Level>(std::integer_sequence<unsigned, Level...>) {
      (
          [&] {
            std::uint64_t& slot = loser[(leaves + track) >> (Level + 1)];
            const std::uint64_t other = slot;
            const std::uint64_t lower = other < key ? other : key;
            slot = other ^ key ^ lower;
            key = lower;
          }(),
          ...);
    }
    (std::make_integer_sequence<unsigned, Depth>{});
    winner = key;
  }
  return out;
}

template <unsigned... Depth>
EventRecord* run_tournament_of_depth(Tournament& tree, EventRecord* out,
                                     std::integer_sequence<unsigned, Depth...>) {
  using Run = EventRecord* (*)(Tournament&, EventRecord*);
  static constexpr Run kRuns[] = {&run_tournament<Depth>...};
  return kRuns[tree.depth](tree, out);
}

}  // namespace

void merge_tracks(DecodedTracks& tracks, EventList& output) {
  output.reserve(static_cast<std::size_t>(tracks.kept_total()));
  if (tracks.track_count() == 0) return;
  Tournament tree(tracks);
  EventRecord* const first = output.room();
  EventRecord* const end =
      run_tournament_of_depth(tree, first, std::make_integer_sequence<unsigned, kMaxDepth + 1>{});
  output.adopt(static_cast<std::size_t>(end - first));
}

}  // namespace midi
