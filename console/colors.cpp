#include "console/colors.h"

#include <cstdlib>
#include <string_view>

#include "console/screen.h"

namespace tavlo::console {
namespace {

// The standard colour (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) for each colour number mod 8: the game's numbers run
// blue before red.
constexpr std::array<int, 8> kStandardIndex = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kPaletteEnd = 256;

// The palette entry for each colour number, found once.
int PaletteIndexOf(int color) {
  static const std::array<int, 16> kIndex = [] {
    std::array<int, 16> index{};
    for (std::size_t n = 0; n < index.size(); ++n) index[n] = NearestPaletteIndex(kGameColors[n]);
    return index;
  }();
  return kIndex[static_cast<std::size_t>(ForegroundOf(color))];
}

std::string RgbParameters(Rgb color) {
  return std::to_string(color.red) + ';' + std::to_string(color.green) + ';' +
         std::to_string(color.blue);
}

std::string_view Text(const char* value) { return value != nullptr ? value : ""; }

bool AnnouncesDirectColor(std::string_view colorterm) {
  return colorterm == "truecolor" || colorterm == "24bit";
}

// "screen", "screen-256color", "screen.xterm-256color", ...
bool IsScreenFamily(std::string_view term) {
  constexpr std::string_view kScreen = "screen";
  if (!term.starts_with(kScreen)) return false;
  return term.size() == kScreen.size() || term[kScreen.size()] == '-' ||
         term[kScreen.size()] == '.';
}

// GNU screen sets STY in its windows. Its TERM alone also tells it, unless
// tmux (which keeps the screen names for its own panes) says it is tmux.
bool InsideGnuScreen(const ColorEnvironment& environment) {
  if (!Text(environment.sty).empty()) return true;
  return IsScreenFamily(Text(environment.term)) && Text(environment.tmux).empty();
}

// Where no entry tells: the name's 256color suffix, else the 16 colours.
ColorMode ModeByName(std::string_view term) {
  return term.find("256color") != std::string_view::npos ? ColorMode::kPalette256
                                                         : ColorMode::kBasic16;
}

// "linux", "linux-m1", ...: the Linux console.
bool IsLinuxConsole(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

// By the entry's number of colours. Most entries of 8 colours (xterm,
// screen) are terminals that take the bright colours 90-97 as well; the
// Linux console's shows its bright foregrounds by bold.
ColorMode ModeByCount(int count, std::string_view term) {
  if (count >= 256) return ColorMode::kPalette256;
  if (count >= 16) return ColorMode::kBasic16;
  if (count >= 8) return IsLinuxConsole(term) ? ColorMode::kBasic8 : ColorMode::kBasic16;
  return ColorMode::kNoColor;
}

}  // namespace

ColorMode ChooseColorMode(const ColorEnvironment& environment, const TerminfoColors& entry) {
  const std::string_view term = Text(environment.term);
  const bool announced = AnnouncesDirectColor(Text(environment.colorterm));
  if (term.empty()) return announced ? ColorMode::kTrueColor : ColorMode::kBasic16;
  if (entry.found && entry.direct) return ColorMode::kTrueColor;
  // An entry without colours (vt100, dumb) is what the user asked for.
  if (entry.found && entry.colorCount < 8) return ColorMode::kNoColor;
  if (announced && !InsideGnuScreen(environment)) return ColorMode::kTrueColor;
  return entry.found ? ModeByCount(entry.colorCount, term) : ModeByName(term);
}

ColorMode DetectColorMode() {
  ColorEnvironment environment;
  environment.colorterm = std::getenv("COLORTERM");
  environment.term = std::getenv("TERM");
  environment.sty = std::getenv("STY");
  environment.tmux = std::getenv("TMUX");
  return ChooseColorMode(environment, LookUpTerminfo(environment.term));
}

Rgb PaletteColor(int index) {
  if (index >= kGreyStart) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - kGreyStart));
    return {grey, grey, grey};
  }
  const int cube = index - kCubeStart;
  const auto level = [](int step) { return static_cast<std::uint8_t>(kCubeLevels[step]); };
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

int NearestPaletteIndex(Rgb color) {
  int best = kCubeStart;
  int bestDistance = -1;
  for (int index = kCubeStart; index < kPaletteEnd; ++index) {
    const Rgb entry = PaletteColor(index);
    const int red = entry.red - color.red;
    const int green = entry.green - color.green;
    const int blue = entry.blue - color.blue;
    const int distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

std::string ColorParameters(int color, ColorMode mode, ColorLayer layer) {
  const bool foreground = layer == ColorLayer::kForeground;
  const int number =
      foreground ? ForegroundOf(color) : color % static_cast<int>(kStandardIndex.size());
  const int standard = kStandardIndex[static_cast<std::size_t>(number % 8)];
  switch (mode) {
    case ColorMode::kTrueColor:
      return (foreground ? "38;2;" : "48;2;") +
             RgbParameters(kGameColors[static_cast<std::size_t>(number)]);
    case ColorMode::kPalette256:
      return (foreground ? "38;5;" : "48;5;") + std::to_string(PaletteIndexOf(number));
    case ColorMode::kBasic16:
      // The bright foregrounds 8 to 15 as 90-97: bold would change the font too.
      return std::to_string((!foreground ? 40 : number >= 8 ? 90 : 30) + standard);
    case ColorMode::kBasic8:
      // Only 30-37 are promised; bold (1) brightens them, normal (22) undoes it.
      if (!foreground) return std::to_string(40 + standard);
      return (number >= 8 ? "1;" : "22;") + std::to_string(30 + standard);
    case ColorMode::kNoColor:
      break;
  }
  // Reverse video marks the cells on a colour, so that the pads still show.
  if (foreground) return {};
  return number != 0 ? "7" : "27";
}

bool ErasesShowBackground(ColorMode mode, int background) {
  return mode != ColorMode::kNoColor || background % 8 == 0;
}

}  // namespace tavlo::console
