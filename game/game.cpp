#include "game/game.h"

#include <cmath>

#include "game/strings.h"

namespace tavlo::game {
namespace {

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kRest = "0";
// Every note and rest of a game is a sixteenth.
constexpr std::string_view kGameNoteLength = "l16";
constexpr int kPadCount = 4;

// Raising the game's signed 16-bit counters has no overflow check:
// 32,767 + 1 wraps to -32,768.
std::int16_t Increment(std::int16_t value) { return static_cast<std::int16_t>(value + 1); }

// The decimal digit of the pad floor(4r) + 1 for r from NextRandom.
char PadDigit(float r) {
  const int pad = static_cast<int>(std::floor(r * kPadCount)) + 1;
  return static_cast<char>('0' + pad);
}

}  // namespace

Game::Game(const GameServices& services)
    : screen_(services.screen),
      keys_(services.keys),
      music_(services.music),
      random_(services.random),
      end_(services.end),
      timeOfDay_(services.timeOfDay),
      pads_(services.screen, services.music, services.commandLine) {}

void Game::RunGame() {
  // The only seeding of the run: a new game goes on with the same series.
  random_.SeedRandom(static_cast<double>(timeOfDay_()));
  ShowTitle();
  // Any key begins, Esc included.
  while (keys_.PollKey().empty()) {
  }
  for (;;) {
    StartGame();
    while (PlayRound()) {
    }
    ShowGameOver();
    if (!AskPlayAgain()) end_.EndProgram();
  }
}

void Game::ShowTitle() {
  screen_.ClearScreen();
  screen_.PrintText(kTitleLine1, true);
  screen_.PrintText(kTitleLine2, true);
  screen_.PrintText("", true);
  screen_.PrintText("", true);
  screen_.PrintText(kTitleLine5, true);
}

void Game::StartGame() {
  score_ = 0;
  sequenceLength_ = 0;
  sequence_.clear();
  music_.PlayMusic(kGameNoteLength);
}

bool Game::PlayRound() {
  sequenceLength_ = Increment(sequenceLength_);
  sequence_ += PadDigit(random_.NextRandom());
  screen_.ClearScreen();
  for (int i = 0; i < 3; ++i) pads_.ShowPad(kRest);
  pads_.PlaySequence(sequence_, sequenceLength_);
  return PlayerTurn();
}

bool Game::PlayerTurn() {
  const int limit = sequenceLength_;
  for (int step = 1; step <= limit; ++step) {
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    WriteStatusLine();
    WaitPadKey(key_);
    // The pressed pad is shown and sounded whether it is right or not.
    pads_.ShowPad(key_);
    pads_.ShowPad(kRest);
    if (CharacterAt(sequence_, step) != key_) return false;
    score_ = Increment(score_);
  }
  return true;
}

void Game::WriteStatusLine() {
  screen_.PrintText(kScoreLabel, false);
  screen_.PrintNumber(score_, false);
  screen_.PrintText(kSequenceLabel, false);
  screen_.PrintNumber(sequenceLength_, true);
}

void Game::WaitPadKey(std::string& key) {
  key.clear();
  // Lets through exactly "1" to "4": the empty poll, extended keys (code 0
  // first) and codes below "1" sort lower, everything above "4" higher.
  while (CompareText(key, "1") < 0 || CompareText(key, "4") > 0) {
    key = keys_.PollKey();
    if (key == kEsc) end_.EndProgram();
  }
}

void Game::ShowGameOver() {
  screen_.ClearScreen();
  screen_.MoveCursor(1, 1);
  WriteStatusLine();
  screen_.PrintText(kGameOver, true);
}

bool Game::AskPlayAgain() {
  answer_.clear();
  screen_.PrintText(kPlayAgain, true);
  while (answer_ != "Y" && answer_ != "N") answer_ = console::UpperCase(keys_.PollKey());
  return answer_ == "Y";
}

}  // namespace tavlo::game
