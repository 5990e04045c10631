#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::console {

// What a build tells of itself: its version, and where players reach its
// makers (the bug address and home page are empty where the build was given
// none).
struct ProgramIdentity {
  std::string_view version;
  std::string_view bugAddress;
  std::string_view homepage;
};

// What the program prints instead of playing when asked about itself: the
// usage text, with the bug address and home page when there are, for the
// single argument "--help", "tavlo VERSION" for the single argument
// "--version". Any other command line, these words in another case or with
// more arguments included, gives nothing: the game plays.
std::optional<std::string> AboutProgramText(const std::vector<std::string>& arguments,
                                            const ProgramIdentity& program);

}  // namespace tavlo::console
