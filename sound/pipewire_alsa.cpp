#include "sound/pipewire_alsa.h"

#include <cstdlib>
#include <string_view>

namespace tavlo::sound {
namespace {

constexpr std::string_view kAlwaysProcess = "node.always-process";
constexpr std::string_view kSpace = " \t\n\r";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// The plugin reads the variable as one object of properties, `{ key = value
// ... }`, commas optional. The game's property goes first inside the
// user's braces, so that whatever the user wrote follows unchanged.
std::optional<std::string> MergedPipeWireAlsa(const char* userValue) {
  const std::string game = std::string(kAlwaysProcess) + " = true";
  const std::string_view user = Trimmed(userValue != nullptr ? userValue : "");
  if (user.empty()) return "{ " + game + " }";
  if (user.front() != '{' || user.back() != '}') return std::nullopt;
  if (user.find(kAlwaysProcess) != std::string_view::npos) return std::nullopt;
  const std::string_view inner = Trimmed(user.substr(1, user.size() - 2));
  if (inner.empty()) return "{ " + game + " }";
  return "{ " + game + ", " + std::string(inner) + " }";
}

PipeWireAlsaForOpen::PipeWireAlsaForOpen() {
  const char* user = std::getenv(kPipeWireAlsaVariable);
  if (user != nullptr) userValue_ = user;
  const std::optional<std::string> merged = MergedPipeWireAlsa(user);
  if (!merged) return;
  changed_ = setenv(kPipeWireAlsaVariable, merged->c_str(), 1) == 0;
}

PipeWireAlsaForOpen::~PipeWireAlsaForOpen() {
  if (!changed_) return;
  if (userValue_) {
    setenv(kPipeWireAlsaVariable, userValue_->c_str(), 1);
  } else {
    unsetenv(kPipeWireAlsaVariable);
  }
}

}  // namespace tavlo::sound
