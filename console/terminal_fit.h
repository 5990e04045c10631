#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "console/terminfo.h"

// Whether the terminal the screen is on can show the game at all: the game
// places every cell, so a terminal that cannot move the cursor (TERM=dumb,
// an editor's shell buffer) would show its control sequences as garbage.

namespace tavlo::console {

// The line the program writes instead of playing on a terminal named `term`
// that cannot move the cursor; nothing when the game can be drawn, or when
// nothing is known about the terminal.
std::optional<std::string> UnfitTerminalMessage(std::string_view term, CursorMoves moves);

// The same for the process: when standard output is a terminal, the one
// that TERM names. A file or a pipe takes the screen whatever TERM says.
std::optional<std::string> UnfitScreenMessage();

}  // namespace tavlo::console
