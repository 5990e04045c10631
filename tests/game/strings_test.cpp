/*
 * Pins down two text helpers: an ordering by unsigned byte value in which a text sorts before its
 * own extensions, and a lookup of one character by position that gives an empty text when out of
 * range.
 */
#include "game/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo::game {
namespace {

TEST(CompareText, UnsignedBytesThenLength) {
  struct Case {
    std::string left;
    std::string right;
    std::strong_ordering order;
  };
  // Texts holding a zero byte are built with an explicit length, because a plain literal would end
  // at that byte.
  const std::vector<Case> cases = {
      {"1", "1", std::strong_ordering::equal},
      {"", "1", std::strong_ordering::less},
      {"0", "1", std::strong_ordering::less},
      {"5", "4", std::strong_ordering::greater},
      {"1", "12", std::strong_ordering::less},  // the start of a text is the lower
      {"12", "2", std::strong_ordering::less},
      {std::string("\0H", 2), "1", std::strong_ordering::less},
      {std::string(1, '\0'), "", std::strong_ordering::greater},
      {"\x82", "4", std::strong_ordering::greater},  // codes above 127 are high, not negative
      {"\xff", "\x7f", std::strong_ordering::greater},
      {"a", "A", std::strong_ordering::greater},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareText(c.left, c.right), c.order) << "'" << c.left << "' vs '" << c.right << "'";
    // Swapping the sides must mirror the result: 0 <=> less gives greater, and equal stays equal.
    EXPECT_EQ(CompareText(c.right, c.left), 0 <=> c.order)
        << "'" << c.right << "' vs '" << c.left << "'";
  }
}

TEST(CharacterAt, CountsFromOneAndIsEmptyOutside) {
  EXPECT_EQ(CharacterAt("241", 1), "2");
  EXPECT_EQ(CharacterAt("241", 3), "1");
  EXPECT_EQ(CharacterAt("241", 4), "");
  EXPECT_EQ(CharacterAt("241", 0), "");
  EXPECT_EQ(CharacterAt("241", -5), "");
  EXPECT_EQ(CharacterAt("", 1), "");
}

}  // namespace
}  // namespace tavlo::game
