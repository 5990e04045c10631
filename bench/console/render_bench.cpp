// Bytes the terminal receives for the game's commonest screen change, and
// the time one screen operation takes from the model to the bytes.
#include <chrono>
#include <cstdio>
#include <string>

#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_display.h"
#include "tests/support/fakes.h"

namespace {

using tavlo::console::ColorMode;
using tavlo::console::TerminalDisplay;
using tavlo::console::TextScreen;

// Each row starts seven letters further on than the one above, so neighbouring rows differ: row 1
// begins at (7 + 1) % 26 = 8, an 'i', and row 2 at 15, a 'p'. All 80 columns of the 25 rows get a
// letter, so no cell is left blank.
void FillWithText(TextScreen& screen) {
  for (int row = 1; row <= 25; ++row) {
    screen.MoveCursor(row, 1);
    std::string line;
    for (int column = 1; column <= 80; ++column)
      line += static_cast<char>('a' + (row * 7 + column) % 26);
    screen.PrintText(line, false);
  }
}

// A screen over a counting terminal, filled with text before it is measured.
struct MeasuredScreen {
  explicit MeasuredScreen(ColorMode mode) : display(io, mode), screen(display, fatal) {
    io.keepWrites = false;  // only counted
  }
  void FillAndStartCounting() {
    // The fill goes first and the counters are cleared after it, so its own output stays out of
    // the figures.
    FillWithText(screen);
    io.ClearWrites();
  }
  // Members are built in the order declared: the display takes io, and the screen takes the
  // display and fatal, so both must stay below what they refer to.
  tavlo::support::RecordingTerminalIo io;
  tavlo::support::ExitingEnd fatal;
  TerminalDisplay display;
  TextScreen screen;
};

// Four screen calls, which kOperationsPerRound counts as its first 4; a call added here has to be
// added there too.
void StatusLine(TextScreen& screen, int score, int length) {
  screen.PrintText("Score:", false);
  screen.PrintNumber(static_cast<std::int16_t>(score), false);
  screen.PrintText("  Sequence:", false);
  screen.PrintNumber(static_cast<std::int16_t>(length), true);
}

const char* Name(ColorMode mode) {
  switch (mode) {
    case ColorMode::kTrueColor:
      return "24-bit";
    case ColorMode::kPalette256:
      return "256-colour";
    case ColorMode::kBasic8:
      return "8-colour";
    case ColorMode::kNoColor:
      return "no-colour";
    case ColorMode::kBasic16:
      return "16-colour";
  }
  // Reached only by a value outside the cases above. With no default in the switch, compilers can
  // warn when a new mode is left out.
  return "?";
}

void ClearAndStatusBytes(ColorMode mode) {
  MeasuredScreen measured(mode);
  tavlo::support::RecordingTerminalIo& io = measured.io;
  TextScreen& screen = measured.screen;
  // The game writes in white on black once a pad was shown.
  screen.SetColors(15, 0);
  measured.FillAndStartCounting();
  screen.ClearScreen();
  StatusLine(screen, 0, 1);
  std::printf(
      "%-10s  ClearScreen + status line over a full screen: %4zu bytes in %zu writes (goal < "
      "300)\n",
      Name(mode), io.writtenBytes, io.writeCount);
}

// The game's round: clear, the status line, a pad label drawn and cleared.
void TimePerOperation(ColorMode mode) {
  constexpr int kRounds = 20000;
  // ClearScreen, the four calls of StatusLine, the four from SetColors to SetColors around the
  // label, and the last three: 12 a round, 240000 in all. The averages are wrong if the loop
  // changes and this sum does not.
  constexpr int kOperationsPerRound = 1 + 4 + 4 + 3;
  MeasuredScreen measured(mode);
  tavlo::support::RecordingTerminalIo& io = measured.io;
  TextScreen& screen = measured.screen;
  measured.FillAndStartCounting();
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    screen.ClearScreen();
    StatusLine(screen, round % 100, round % 30 + 1);
    screen.SetColors(0, 1 + round % 4);
    // Labels three cells wide at columns 1, 4, 7 and 10 sit side by side; round 5 gives colour 2
    // at column 4.
    screen.MoveCursor(2, 1 + 3 * (round % 4));
    screen.PrintText(" 1 ", false);
    screen.SetColors(15, 0);
    screen.MoveCursor(1, 1);
    screen.PrintText("Score:", false);
    // The round reaches 19999, which fits 16 bits; kRounds above 32768 would not.
    screen.PrintNumber(static_cast<std::int16_t>(round), false);
  }
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  const double operations = static_cast<double>(kRounds) * kOperationsPerRound;
  std::printf("%-10s  %.2f us per screen operation, %.1f bytes per operation on average\n",
              Name(mode), elapsed.count() / operations,
              static_cast<double>(io.writtenBytes) / operations);
}

void TimeFullRedraw(ColorMode mode) {
  constexpr int kRedraws = 2000;
  MeasuredScreen measured(mode);
  tavlo::support::RecordingTerminalIo& io = measured.io;
  TerminalDisplay& display = measured.display;
  measured.FillAndStartCounting();
  const auto start = std::chrono::steady_clock::now();
  // Calls the display directly, so no TextScreen work is in the time.
  for (int i = 0; i < kRedraws; ++i) display.Redraw();
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  std::printf("%-10s  full redraw of a screen of text: %.1f us, %zu bytes\n", Name(mode),
              elapsed.count() / kRedraws, io.writtenBytes / kRedraws);
}

}  // namespace

int main() {
  const ColorMode modes[] = {ColorMode::kTrueColor, ColorMode::kPalette256, ColorMode::kBasic16,
                             ColorMode::kBasic8, ColorMode::kNoColor};
  // Every call builds its own MeasuredScreen, so no mode inherits screen contents or counts from
  // the one before.
  for (const ColorMode mode : modes) ClearAndStatusBytes(mode);
  for (const ColorMode mode : modes) TimePerOperation(mode);
  for (const ColorMode mode : modes) TimeFullRedraw(mode);
  return 0;
}
