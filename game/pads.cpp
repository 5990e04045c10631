#include "game/pads.h"

#include <array>

#include "game/strings.h"

namespace tavlo::game {
namespace {

struct PadLook {
  std::string_view digit;
  std::string_view label;
  int column;
  int background;
  std::string_view note;
};

constexpr int kPadRow = 2;
constexpr int kLabelForeground = 0;  // black digit on the pad's colour
constexpr int kFinalForeground = 15;
constexpr int kFinalBackground = 0;
constexpr std::string_view kRest = "n0";
constexpr std::string_view kNoSoundWord = "NOSOUND";

// Pad p sits at column 3p - 2 in colour p and sounds C, D, E or F.
constexpr std::array<PadLook, 4> kPads{{
    {"1", " 1 ", 1, 1, "c"},
    {"2", " 2 ", 4, 2, "d"},
    {"3", " 3 ", 7, 3, "e"},
    {"4", " 4 ", 10, 4, "f"},
}};

const PadLook* FindPad(std::string_view pad) {
  for (const PadLook& look : kPads) {
    if (look.digit == pad) return &look;
  }
  return nullptr;
}

}  // namespace

Pads::Pads(console::TextScreen& screen, sound::Music& music,
           const console::CommandLine& commandLine)
    : screen_(screen), music_(music), commandLine_(commandLine) {}

bool SoundOffBy(const console::CommandLine& commandLine) {
  return console::UpperCase(commandLine.CommandTail()) == kNoSoundWord;
}

bool Pads::SoundOff() const { return SoundOffBy(commandLine_); }

void Pads::ShowPad(std::string_view pad) {
  const bool soundOff = SoundOff();
  if (pad == "0") {
    music_.PlayMusic(kRest);
  } else if (const PadLook* look = FindPad(pad)) {
    screen_.MoveCursor(kPadRow, look->column);
    screen_.SetColors(kLabelForeground, look->background);
    // The label is on the display before its note is handed over.
    screen_.PrintText(look->label, true);
    music_.PlayMusic(soundOff ? kRest : look->note);
  }
  screen_.SetColors(kFinalForeground, kFinalBackground);
}

void Pads::PlaySequence(std::string_view steps, std::int16_t count) {
  const int limit = count;
  for (int i = 1; i <= limit; ++i) {
    screen_.ClearScreen();
    ShowPad("0");
    ShowPad(CharacterAt(steps, i));
  }
}

}  // namespace tavlo::game
