#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::console {

// What the program prints instead of playing when asked about itself: the
// usage text for the single argument "--help", "tavlo VERSION" for the single
// argument "--version". Any other command line, these words in another case
// or with more arguments included, gives nothing: the game plays.
std::optional<std::string> AboutProgramText(const std::vector<std::string>& arguments,
                                            std::string_view version);

}  // namespace tavlo::console
