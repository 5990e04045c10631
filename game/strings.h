#pragma once
#include <compare>
#include <string>
#include <string_view>

namespace tavlo::game {

// The game's order of texts: byte codes compared as unsigned from the first
// character on; a text that is the start of a longer one is the lower.
std::strong_ordering CompareText(std::string_view left, std::string_view right);

// The one-character text at position (counting from 1), or the empty text
// when the position lies outside the text.
std::string CharacterAt(std::string_view text, int position);

}  // namespace tavlo::game
