#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/screen.h"
#include "console/terminal_io.h"

// Turns the text screen into the bytes that make a colour terminal show it.
//
// Every control sequence written to the terminal (CSI is ESC '['):
//
//   sequence           name     why
//   CSI ?25l           DECTCEM  hide the cursor while the game runs
//   CSI ?7l            DECAWM   autowrap off, so that writing the last column,
//                               the bottom-right cell included, never wraps
//                               or scrolls the terminal
//   CSI r;c H          CUP      move to a cell (CSI H for the top-left cell,
//                               CSI r H for column 1)
//   CSI n C            CUF      move right along the same row when that is
//                               shorter than CUP (CSI C for one cell)
//   CR                          back to column 1 of the same row
//   CSI 2J             ED       erase the whole terminal in the current
//                               background: a cleared screen, and a redraw
//                               from scratch (also clears what a resize left)
//   CSI K              EL       erase to the end of the row when the rest of
//                               the model's row is blank
//   CSI ... m          SGR      colours and blink, only when they change:
//                               0 reset (only when the terminal's state is
//                               not known), 38;2;r;g;b / 48;2;r;g;b exact
//                               colours, 38;5;n / 48;5;n the nearest colours
//                               of the 256-colour palette, 30-37 / 90-97 /
//                               40-47 the 16 standard colours, 5 blink on,
//                               25 blink off
//
// and in the restore sequence, written at the end and on any sudden way out:
//
//   CSI 0m             SGR      the terminal's own colours back
//   CSI ?7h            DECAWM   autowrap back on
//   CSI r;c H          CUP      the cursor to the screen's cursor
//   CSI ?25h           DECTCEM  the cursor shown again
//
// The terminal's palette is never changed. Line feeds are never written:
// on the bottom row one would scroll.

namespace tavlo::console {

enum class ColorMode {
  kTrueColor,   // 24-bit SGR: the exact colours
  kPalette256,  // the nearest entries of the 256-colour palette's fixed part
  kBasic16,     // the 16 standard colours
};

// The colour mode a terminal announces through COLORTERM and TERM (either
// may be null).
ColorMode DetectColorMode(const char* colorterm, const char* term);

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
// foreground, or (0 to 7) as the background, in the mode.
std::string ColorParameters(int color, ColorMode mode, ColorLayer layer);

// Whether two cells look alike on the terminal: the same character and
// attribute, or both blank on the same background (the foreground and the
// blink of a blank cannot be seen).
bool LooksSame(const Cell& a, const Cell& b);

// What the terminal shows, as far as the renderer knows.
struct TerminalState {
  ScreenImage image;  // the cells shown, in the model's coordinates
  TerminalSize size;  // the terminal's size when they were drawn
  int cursorRow = 0;  // where the terminal's cursor stands; 0 when not known
  int cursorColumn = 0;
  int attribute = -1;  // the SGR in effect as a cell attribute; -1 when not known
};

struct Rendering {
  std::string bytes;
  TerminalState shown;  // what the terminal shows once the bytes are written
};

// The bytes that make the terminal show the model, drawn from its top-left
// corner: only what differs from what is shown, with cheap cursor moves and
// SGR only where the colours change. Cells beyond the terminal's size are
// not drawn. Nothing is known when `shown` is empty or was drawn at another
// size: then the modes are set again and the whole visible model is drawn.
Rendering Render(const std::optional<TerminalState>& shown, const ScreenImage& model,
                 TerminalSize size, ColorMode mode);

// The bytes that hand the terminal back: colours reset, autowrap on, the
// cursor at the screen's cursor (kept within the terminal; the pending wrap
// shows in the last column) and shown.
std::string RestoreSequence(const ScreenImage& model, TerminalSize size);

}  // namespace tavlo::console
