// The properties the game gives PipeWire's ALSA plugin: merged into what
// the user set in PIPEWIRE_ALSA without overriding any of it, and set only
// for the open, so that no process started later inherits them.
#include "sound/pipewire_alsa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sound/alsa_pcm.h"

namespace tavlo::sound {
namespace {

struct MergeCase {
  const char* user;                     // nullptr: not set
  std::optional<std::string> expected;  // nothing: left as the user set it
};

TEST(PipeWireAlsaTest, GamesPropertyIsMergedIntoTheUsersOwn) {
  const MergeCase cases[] = {
      {nullptr, "{ node.always-process = true }"},
      {"", "{ node.always-process = true }"},
      {"  {}  ", "{ node.always-process = true }"},
      {"{ node.description = \"mine\" }",
       "{ node.always-process = true, node.description = \"mine\" }"},
      {" {\"media.role\": \"Game\", \"node.latency\": \"512/48000\"}\n",
       "{ node.always-process = true, \"media.role\": \"Game\", \"node.latency\": \"512/48000\" }"},
      // The user's own choice of the same property stays.
      {"{ node.always-process = false }", std::nullopt},
      {"{ a = b \"node.always-process\": true }", std::nullopt},
      // Not one object of properties: the user's value as it is.
      {"node.description = mine", std::nullopt},
      {"{ node.description = mine", std::nullopt},
      {"{ a = b } trailing", std::nullopt},
  };
  for (const MergeCase& each : cases) {
    EXPECT_EQ(MergedPipeWireAlsa(each.user), each.expected)
        << "PIPEWIRE_ALSA=" << (each.user != nullptr ? each.user : "(not set)");
  }
}

std::optional<std::string> Variable() {
  const char* value = std::getenv(kPipeWireAlsaVariable);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const std::optional<std::string>& value) {
  if (value) {
    setenv(kPipeWireAlsaVariable, value->c_str(), 1);
  } else {
    unsetenv(kPipeWireAlsaVariable);
  }
}

// While the open runs the merged value is set; afterwards the environment
// is as the user left it, the variable unset where it was not set.
TEST(PipeWireAlsaTest, SetForTheOpenOnlyAndThenAsTheUserLeftIt) {
  const std::optional<std::string> users[] = {std::nullopt, "{ node.description = \"mine\" }",
                                              "{ node.always-process = false }", "not an object"};
  for (const auto& user : users) {
    SetVariable(user);
    {
      const PipeWireAlsaForOpen forOpen;
      const std::optional<std::string> merged = MergedPipeWireAlsa(user ? user->c_str() : nullptr);
      EXPECT_EQ(Variable(), merged ? merged : user)
          << "during the open, user's " << user.value_or("");
    }
    EXPECT_EQ(Variable(), user) << "after the open";
  }
  unsetenv(kPipeWireAlsaVariable);
}

// The real open (on the tests' own ALSA device) leaves nothing behind.
TEST(PipeWireAlsaTest, OpeningTheDeviceLeavesTheEnvironmentAsItWas) {
  unsetenv(kPipeWireAlsaVariable);
  EXPECT_NE(OpenAlsaPcm(AlsaPcmRequest{}), nullptr);
  EXPECT_EQ(Variable(), std::nullopt);
  SetVariable("{ node.description = \"mine\" }");
  EXPECT_NE(OpenAlsaPcm(AlsaPcmRequest{}), nullptr);
  EXPECT_EQ(Variable(), "{ node.description = \"mine\" }");
  unsetenv(kPipeWireAlsaVariable);
}

}  // namespace
}  // namespace tavlo::sound
