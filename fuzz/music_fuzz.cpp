// Any music string either queues segments, which the manual clock then
// drains, or ends in the fatal error; it never crashes or hangs. What
// sounds is checked against the language: only the game's pitches or
// silence, segments back to back, each a length the duration rule allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sound/music_string.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"

namespace {

// Every tone part, gap and rest that lengths 1 to 64 give at tempo 120.
std::set<std::int64_t> AllowedLengths() {
  std::set<std::int64_t> lengths;
  for (int n = 1; n <= 64; ++n) {
    tavlo::sound::MusicSettings settings;
    settings.noteLength = n;
    const int units = tavlo::sound::NoteUnits(settings);
    lengths.insert(tavlo::sound::PartTicks(units));
    lengths.insert(tavlo::sound::PartTicks(7 * units / 8));
    lengths.insert(tavlo::sound::PartTicks(units / 8));
  }
  return lengths;
}

// How long PlayMusic of two notes waits on an idle player, and what it
// sounds, from the call on.
struct ProbeResult {
  std::int64_t waited;
  std::vector<tavlo::sound::SoundedSegment> sounded;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};
ProbeResult Probe(tavlo::sound::ManualTonePlayer& player) {
  const std::size_t before = player.Sounded().size();
  const std::int64_t from = player.Now();
  player.PlayMusic("l16 c c");
  ProbeResult result{player.Now() - from, {}};
  while (!player.Idle()) player.AdvanceTicks(1);
  const auto sounded = player.Sounded();
  for (std::size_t i = before; i < sounded.size(); ++i)
    result.sounded.push_back({sounded[i].startTick - from, sounded[i].hz, sounded[i].ticks});
  return result;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::int64_t> kLengths = AllowedLengths();
  // Long inputs only repeat what short ones show, at the cost of speed.
  if (size > 512) return 0;
  const std::string_view music(reinterpret_cast<const char*>(data), size);

  tavlo::support::ThrowingFatal fatal;
  tavlo::sound::ManualTonePlayer player(fatal);
  bool failed = false;
  try {
    player.PlayMusic(music);
  } catch (const tavlo::support::FatalRaised& raised) {
    Check(raised.message == tavlo::base::kIllegalFunctionCall &&
          raised.where == tavlo::sound::kPlayMusicWhere);
    failed = true;
  }
  // The player reports exactly the strings that the parser finds illegal.
  tavlo::sound::MusicSettings settings;
  Check(tavlo::sound::ParseMusicString(music, settings).illegal == failed);
  // Whatever was queued plays out (a failed string's leftovers with the next call).
  if (failed) player.PlayMusic("");
  for (int i = 0; i < 40 * 1200 && !player.Idle(); ++i) player.AdvanceTicks(1);
  Check(player.Idle());

  const auto sounded = player.Sounded();
  for (std::size_t i = 0; i < sounded.size(); ++i) {
    const auto& s = sounded[i];
    Check(s.hz == 0 || s.hz == 1047 || s.hz == 1175 || s.hz == 1319 || s.hz == 1397);
    Check(kLengths.count(s.ticks) == 1);
    if (i > 0) Check(s.startTick == sounded[i - 1].startTick + sounded[i - 1].ticks);
  }
  // Gone idle, the player is as a fresh one: nothing left queued, its
  // counters zeroed, so the next call waits and sounds as it would there.
  static const ProbeResult kFresh = [] {
    tavlo::support::ThrowingFatal fresh;
    tavlo::sound::ManualTonePlayer idle(fresh);
    return Probe(idle);
  }();
  Check(Probe(player) == kFresh);
  return 0;
}
