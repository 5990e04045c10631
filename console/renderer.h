#pragma once
#include <optional>
#include <string>

#include "console/colors.h"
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
//                               40-47 the 16 standard colours, 1 / 22
//                               bold on / off for the bright colours of an
//                               8-colour terminal, 7 / 27 reverse video on /
//                               off without colours, 5 blink on, 25 blink off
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
