/*
 * Stateless helpers that compare texts byte by byte and pick single characters by position,
 * without ever reading past an end.
 */
#include "game/strings.h"

#include <algorithm>
#include <cstddef>

namespace tavlo::game {

std::strong_ordering CompareText(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a <=> b;
  }
  // With no differing byte the length decides: "" against "1" is 0 against 1, so less.
  return left.size() <=> right.size();
}

std::string CharacterAt(std::string_view text, int position) {
  if (position < 1 || static_cast<std::size_t>(position) > text.size()) return {};
  return std::string(1, text[static_cast<std::size_t>(position) - 1]);
}

}  // namespace tavlo::game
