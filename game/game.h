#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "console/command_line.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/random.h"
#include "console/screen.h"
#include "game/pads.h"
#include "sound/music.h"

namespace tavlo::game {

// Everything the game uses of the outside world, handed in by the program's
// entry point (or by a test).
struct GameServices {
  console::TextScreen& screen;
  console::KeySource& keys;
  sound::Music& music;
  console::RandomGenerator& random;
  console::ProgramEnd& end;
  const console::CommandLine& commandLine;
  std::function<float()> timeOfDay;
};

inline constexpr std::string_view kTitleLine1 =
    "TAVLO thingie... quick game I threw together one night.";
inline constexpr std::string_view kTitleLine2 = "By Brisvane";
inline constexpr std::string_view kTitleLine5 = "Press a key to begin...";
inline constexpr std::string_view kScoreLabel = "Score:";
inline constexpr std::string_view kSequenceLabel = "  Sequence:";
inline constexpr std::string_view kGameOver = "*BLECH*";
inline constexpr std::string_view kPlayAgain = "Play again?";

// The game's own control flow: title, games of growing rounds, game over,
// replay. The program ends only through ProgramEnd.
class Game {
 public:
  explicit Game(const GameServices& services);

  // Runs until the player quits; ends in ProgramEnd::EndProgram.
  [[noreturn]] void RunGame();

  // Polls until a pad key "1" to "4" arrives and leaves it in key; Esc ends
  // the program. Every other key is dropped.
  void WaitPadKey(std::string& key);

 private:
  void ShowTitle();
  void StartGame();
  // One round: grow the sequence, play it back, take the player's turn.
  // False when the player pressed a wrong pad.
  bool PlayRound();
  bool PlayerTurn();
  void WriteStatusLine();
  void ShowGameOver();
  // True for Y, false for N; every other key is dropped.
  bool AskPlayAgain();

  console::TextScreen& screen_;
  console::KeySource& keys_;
  sound::Music& music_;
  console::RandomGenerator& random_;
  console::ProgramEnd& end_;
  std::function<float()> timeOfDay_;
  Pads pads_;

  std::int16_t score_ = 0;
  std::int16_t sequenceLength_ = 0;
  std::string sequence_;
  std::string key_;
  std::string answer_;
};

}  // namespace tavlo::game
