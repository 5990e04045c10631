#pragma once
// The game's services wired for a test: the shared scripted keys and
// recording display on a manual tone-player clock (every image stamped with
// the tick), the real text screen, and a program end that unwinds back to
// the test.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal_error.h"
#include "console/command_line.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/random.h"
#include "console/screen.h"
#include "game/game.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"

namespace tavlo::game::testing {

// Cell attributes the game shows: the start colours, and white on black
// after the first pad call.
inline constexpr std::uint8_t kStartAttribute = 0x07;
inline constexpr std::uint8_t kWhiteOnBlack = 0x0F;

// Characters of one row, columns from..to.
inline std::string GameHarnessRow(const console::ScreenImage& image, int row, int from = 1,
                                  int to = 80) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text += static_cast<char>(image.At(row, column).ch);
  return text;
}

using support::ProgramEnded;
struct ScriptExhausted {};
using FatalErrorRaised = support::FatalRaised;
using support::ThrowingFatal;
using FakeProgramEnd = support::ThrowingEnd;

using Frame = support::RecordingDisplay::Frame;
using support::RecordingDisplay;
using support::ScriptedKeys;

// One PlayMusic call: the string, the ticks at the call and at its return,
// and what row 2 (the pads' row) showed when the string was handed over.
struct MusicCall {
  std::string music;
  std::int64_t calledAt;
  std::int64_t returnedAt;
  std::string padRowAtCall;
};

// Passes every call on to the real manual tone player and records it.
class RecordingMusic : public sound::Music {
 public:
  RecordingMusic(sound::ManualTonePlayer& player, const console::TextScreen& screen)
      : player_(player), screen_(screen) {}
  void PlayMusic(std::string_view music) override {
    const std::int64_t calledAt = player_.Now();
    std::string padRow = GameHarnessRow(screen_.Image(), 2);
    player_.PlayMusic(music);
    calls.push_back({std::string(music), calledAt, player_.Now(), std::move(padRow)});
  }
  void StopMusic() override { player_.StopMusic(); }
  std::vector<MusicCall> calls;

 private:
  sound::ManualTonePlayer& player_;
  const console::TextScreen& screen_;
};

enum class Outcome { kEnded, kScriptExhausted };

// All the services wired together and a Game over them.
struct GameHarness {
  static constexpr float kNoon = 43200.0f;
  explicit GameHarness(std::string commandTail = "", float timeOfDay = kNoon)
      : commandLine(std::move(commandTail)),
        timeOfDayValue(timeOfDay),
        game(GameServices{screen, keys, music, random, end, commandLine, [this] {
                            ++timeOfDayCalls;
                            return timeOfDayValue;
                          }}) {
    // Keys come into the type-ahead queue from their tick on. A poll that
    // finds no key lets one tick pass, so sounds drain while the game waits;
    // once the script is used up, a bounded number of empty polls later the
    // run stops.
    keys.onNoKey = [this] {
      if (keys.ScriptUsedUp() && ++idlePolls > kIdlePollsAfterScript) throw ScriptExhausted{};
      player.AdvanceTicks(1);
    };
  }
  static constexpr int kIdlePollsAfterScript = 2000;

  // Runs the game until it ends or the script is used up.
  Outcome Run() {
    try {
      game.RunGame();
    } catch (const ProgramEnded&) {
      return Outcome::kEnded;
    } catch (const ScriptExhausted&) {
      return Outcome::kScriptExhausted;
    }
  }

  std::string RowText(int row, int from = 1, int to = 80) const {
    return GameHarnessRow(screen.Image(), row, from, to);
  }

  // Types the keys of rounds 1..rounds played right, from tick atTick on.
  void TypeRightRounds(std::string_view pads, int rounds, std::int64_t atTick = 0) {
    for (int round = 1; round <= rounds; ++round) {
      for (int step = 0; step < round; ++step) keys.Type(std::string(1, pads[step]), atTick);
    }
  }

  ThrowingFatal fatal;
  FakeProgramEnd end;
  sound::ManualTonePlayer player{fatal};
  RecordingDisplay display{[this] { return player.Now(); }};  // frames stamped with the tick
  console::TextScreen screen{display, end};
  RecordingMusic music{player, screen};
  ScriptedKeys keys{[this] { return player.Now(); }};
  int idlePolls = 0;
  console::RandomGenerator random;
  console::CommandLine commandLine;
  int timeOfDayCalls = 0;
  float timeOfDayValue;
  Game game;
};

// The pads the game draws after seeding with timeOfDay, in order: the same
// series the game's generator gives.
inline std::string ExpectedPads(float timeOfDay, int count) {
  console::RandomGenerator reference;
  reference.SeedRandom(static_cast<double>(timeOfDay));
  std::string pads;
  for (int i = 0; i < count; ++i)
    pads += static_cast<char>('1' + static_cast<int>(reference.NextRandom() * 4));
  return pads;
}

// Some pad other than the right one.
inline std::string WrongPad(char right) {
  return std::string(1, right == '4' ? '1' : static_cast<char>(right + 1));
}

// "Score: S   Sequence: N " as the status line writes it from column 1.
inline std::string StatusLine(int score, int sequenceLength) {
  return "Score: " + std::to_string(score) + "   Sequence: " + std::to_string(sequenceLength) + " ";
}

}  // namespace tavlo::game::testing
