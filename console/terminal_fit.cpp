/*
 * Turns the cursor lookup for TERM into an optional refusal line, which only a kNo answer
 * produces.
 */
#include "console/terminal_fit.h"

#include <unistd.h>

#include <cstdlib>

namespace tavlo::console {

std::optional<std::string> UnfitTerminalMessage(std::string_view term, CursorMoves moves) {
  if (moves != CursorMoves::kNo) return std::nullopt;
  return "tavlo: this terminal (TERM=" + std::string(term) +
         ") cannot move the cursor; play in one that can\n";
}

std::optional<std::string> UnfitScreenMessage() {
  if (isatty(STDOUT_FILENO) == 0) return std::nullopt;
  const char* term = std::getenv("TERM");
  // An unset TERM is null, from which no string_view may be built, so the message gets an empty
  // name.
  return UnfitTerminalMessage(term != nullptr ? term : "", LookUpCursorMoves(term));
}

}  // namespace tavlo::console
