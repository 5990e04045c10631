#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "console/terminfo.h"

// The game's 16 colours and how each kind of terminal is asked to show them.

namespace tavlo::console {

enum class ColorMode {
  kTrueColor,   // 24-bit SGR: the exact colours
  kPalette256,  // the nearest entries of the 256-colour palette's fixed part
  kBasic16,     // the 16 standard colours, the bright ones as 90-97
  kBasic8,      // the Linux console: 8 colours, the bright foregrounds by bold
  kNoColor,     // no colours: a cell on any background but black in reverse video
};

// The variables of the environment that tell the colour mode; null when unset.
struct ColorEnvironment {
  const char* colorterm = nullptr;
  const char* term = nullptr;
  const char* sty = nullptr;   // set by GNU screen in its windows
  const char* tmux = nullptr;  // set by tmux in its panes
};

// The colour mode for a terminal: its terminfo entry decides, and COLORTERM
// (truecolor or 24bit) adds 24-bit colour only where nothing says otherwise:
// not inside GNU screen (STY set, or TERM of the screen family outside
// tmux), whose windows take 24-bit colour sequences apart, and not where the
// entry has no colours at all. Without TERM, or without an entry for it, the
// name alone tells 256 colours from 16.
ColorMode ChooseColorMode(const ColorEnvironment& environment, const TerminfoColors& entry);

// The colour mode of the terminal the process runs in, from its environment.
ColorMode DetectColorMode();

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What each of the 16 colour numbers shows.
inline constexpr std::array<Rgb, 16> kGameColors = {{
    {0, 0, 0},        // 0 black
    {0, 0, 170},      // 1 blue
    {0, 170, 0},      // 2 green
    {0, 170, 170},    // 3 cyan
    {170, 0, 0},      // 4 red
    {170, 0, 170},    // 5 magenta
    {170, 85, 0},     // 6 brown
    {170, 170, 170},  // 7 light grey
    {85, 85, 85},     // 8 dark grey
    {85, 85, 255},    // 9 light blue
    {85, 255, 85},    // 10 light green
    {85, 255, 255},   // 11 light cyan
    {255, 85, 85},    // 12 light red
    {255, 85, 255},   // 13 light magenta
    {255, 255, 85},   // 14 yellow
    {255, 255, 255},  // 15 white
}};

// The colour of entry 16 to 255 of the 256-colour palette (6x6x6 cube, then
// the grey ramp). Entries 0 to 15 are the user's and are not used.
Rgb PaletteColor(int index);
// The entry of 16 to 255 nearest to the colour (squared RGB distance).
int NearestPaletteIndex(Rgb color);

enum class ColorLayer { kForeground, kBackground };

// The SGR parameters that select a colour number (0 to 15) as the
// foreground, or (0 to 7) as the background, in the mode; empty when the
// mode shows no difference (a foreground without colours).
std::string ColorParameters(int color, ColorMode mode, ColorLayer layer);

// Whether erasing (ED, EL) with this background in effect shows it:
// terminals erase in the background colour, but never in reverse video.
bool ErasesShowBackground(ColorMode mode, int background);

}  // namespace tavlo::console
