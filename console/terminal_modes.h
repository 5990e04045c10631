#pragma once
// The terminal settings the program runs with, made from those it found.
#include <termios.h>

namespace tavlo::console {

// Raw input for the game: every key as it is pressed, unchanged.
termios RawSettings(const termios& found);

// Stream mode with the screen on a terminal: keys typed there must not
// land on the screen. Ctrl+C still ends the run.
termios NoEchoSettings(const termios& found);

// Whether two settings are the same in every field that matters.
bool SameSettings(const termios& a, const termios& b);

}  // namespace tavlo::console
