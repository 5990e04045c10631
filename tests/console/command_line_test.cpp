/*
 * Checks how program arguments become the normalised command tail: joined with blanks, stripped of
 * leading blanks, cut at CR or NUL and raised to upper case.
 */
#include "console/command_line.h"

#include <gtest/gtest.h>

namespace tavlo::console {
namespace {

TEST(CommandTail, JoinsArgumentsWithSingleBlanks) {
  EXPECT_EQ(RawCommandTail({}), "");
  EXPECT_EQ(RawCommandTail({"nosound"}), "nosound");
  // The empty argument still brings its own separator, hence two blanks after a; the blank inside
  // the last argument stays.
  EXPECT_EQ(RawCommandTail({"a", "", "b c"}), "a  b c");
}

TEST(CommandTail, Normalises) {
  struct Case {
    const char* name;
    // A std::string with a given length can hold a NUL: the row cut at NUL has six characters, and
    // the last two must go.
    std::string raw;
    std::string tail;
  };
  const Case cases[] = {
      {"one blank, lower case", " nosound", "NOSOUND"},
      {"three blanks, mixed case", "   NoSoUnD", "NOSOUND"},
      {"trailing blank kept", "nosound ", "NOSOUND "},
      {"tab is not skipped", "\tnosound", "\tNOSOUND"},
      {"more text, inner blank kept", "nosound and more", "NOSOUND AND MORE"},
      {"empty", "", ""},
      {"blanks only", "    ", ""},
      {"cut at CR", " ab\rcd", "AB"},
      {"cut at NUL", std::string(" ab\0cd", 6), "AB"},
      {"CR first", "\rnosound", ""},
      {"other bytes unchanged", "z{\x82\xe4", "Z{\x82\xe4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseCommandTail(c.raw), c.tail) << c.name;
  }
  EXPECT_EQ(CommandLine(" nosound").CommandTail(), "NOSOUND");
}

TEST(UpperCase, RaisesOnlyAToZ) {
  EXPECT_EQ(UpperCase("y"), "Y");
  EXPECT_EQ(UpperCase("Y1`{@["), "Y1`{@[");
  EXPECT_EQ(UpperCase("az"), "AZ");
  EXPECT_EQ(UpperCase("\x82\xe9"), "\x82\xe9");
  EXPECT_EQ(UpperCase(""), "");
  // The length is given because a literal alone would end at the NUL.
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace tavlo::console
