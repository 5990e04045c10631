/*
 * Checks the text screen by its image: where text lands, when it wraps or scrolls, which attribute
 * each cell gets, and what an illegal argument leaves behind. Most tests act on a TextScreen, then
 * compare cells and cursor with expected values, while a recording display counts how often the
 * image is shown. Rows and columns count from 1, and cursor column 81 stands for a full row whose
 * wrap is still pending. Illegal arguments end in an exception from the fake program end, so the
 * screen can still be examined afterwards.
 */
#include "console/screen.h"

#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavlo::console {
namespace {

using support::ProgramEnded;
using support::RecordingDisplay;
using support::ThrowingEnd;

// Takes the characters only; attributes are left out, so a test about colours has to look at the
// cells themselves.
std::string RowText(const ScreenImage& image, int row) {
  std::string text;
  for (int column = 1; column <= image.columns; ++column)
    text += static_cast<char>(image.At(row, column).ch);
  return text;
}

// The letter a fixture row is filled with: row 1 'A' ... row 25 'Y'.
char RowLetter(int row) { return static_cast<char>('A' + row - 1); }
// The default of 80 gives a whole row; a smaller count gives the part of a row that a test expects
// to be untouched.
std::string Filled(int row, int count = 80) {
  return std::string(static_cast<std::size_t>(count), RowLetter(row));
}

class ScreenTest : public ::testing::Test {
 protected:
  // Every row filled with its own letter, so that untouched cells show.
  void FillRows() {
    // Each row of 80 letters leaves its wrap pending, and the next MoveCursor drops it, so not
    // even row 25 scrolls. The cursor is left at row 25, column 81, so a test should place it
    // before printing.
    for (int row = 1; row <= 25; ++row) {
      screen_.MoveCursor(row, 1);
      screen_.PrintText(Filled(row), false);
    }
  }
  std::string Row(int row) const { return RowText(screen_.Image(), row); }

  RecordingDisplay display_;
  ThrowingEnd end_;
  TextScreen screen_{display_, end_};
};

TEST(NumberTextTest, SignDigitsAndOneTrailingBlank) {
  const struct {
    std::int16_t value;
    const char* text;
  } cases[] = {{0, " 0 "},   {7, " 7 "},         {-7, "-7 "},
               {10, " 10 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  // A number that is not negative has a blank in the place of the sign, so 7 takes three
  // characters, as -7 does. The lowest 16-bit value takes seven with its trailing blank.
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << "value " << c.value;
}

// A row of expected text: `text` from `column` on.
struct RowCheck {
  int row;
  int column;
  std::string text;
};

// One action on a filled screen and what it should leave: the cursor, with column 81 for a pending
// wrap, and the pieces of rows worth checking.
struct LayoutCase {
  const char* name;
  std::function<void(TextScreen&)> act;
  int cursorRow;
  int cursorColumn;
  std::vector<RowCheck> rows;
};

// The rule behind the cases: a text that does not fit in the rest of its row starts on the next
// row, and only a text longer than a full row is split.
TEST_F(ScreenTest, WritingWrappingAndScrolling) {
  const std::string hundred = std::string(50, 'p') + std::string(50, 'q');
  const LayoutCase cases[] = {
      {"10 chars at column 75 start the next row",
       [](TextScreen& s) {
         // Columns 75 to 80 hold six characters, so ten move as a whole to row 2 and end before
         // column 11; the rest of row 1 keeps its letters.
         s.MoveCursor(1, 75);
         s.PrintText("0123456789", false);
       },
       2,
       11,
       {{1, 75, Filled(1, 6)}, {2, 1, "0123456789" + Filled(2, 70)}}},
      {"6 chars at column 75 fill the row and stop at the pending wrap",
       [](TextScreen& s) {
         // Six characters fit exactly. The wrap waits for the next character, so the cursor stays
         // on row 1.
         s.MoveCursor(1, 75);
         s.PrintText("012345", false);
       },
       1,
       81,
       {{1, 75, "012345"}, {2, 1, Filled(2)}}},
      {"6 chars at column 75 then end line go one row down, not two",
       [](TextScreen& s) {
         // The end of line uses up the pending wrap; doing both would leave row 2 empty and the
         // cursor on row 3.
         s.MoveCursor(1, 75);
         s.PrintText("012345", true);
       },
       2,
       1,
       {{1, 75, "012345"}, {2, 1, Filled(2)}, {3, 1, Filled(3)}}},
      {"empty text at the pending wrap does nothing",
       [](TextScreen& s) {
         s.MoveCursor(1, 75);
         s.PrintText("012345", false);
         s.PrintText("", false);
       },
       1,
       81,
       {{2, 1, Filled(2)}}},
      {"empty text with end line at the pending wrap only makes a newline",
       [](TextScreen& s) {
         s.MoveCursor(1, 75);
         s.PrintText("012345", false);
         s.PrintText("", true);
       },
       2,
       1,
       {{2, 1, Filled(2)}}},
      {"empty text with end line mid-row makes a newline",
       [](TextScreen& s) {
         s.MoveCursor(5, 9);
         s.PrintText("", true);
       },
       6,
       1,
       {{5, 1, Filled(5)}}},
      {"number 7 at column 78 fills columns 78 to 80",
       [](TextScreen& s) {
         // The text is " 7 ", three characters, which just fit in columns 78 to 80.
         s.MoveCursor(1, 78);
         s.PrintNumber(7, false);
       },
       1,
       81,
       {{1, 77, "A 7 "}, {2, 1, Filled(2)}}},
      {"number 7 at column 79 goes to the next row, trailing blank counted",
       [](TextScreen& s) {
         // Only two columns are left for three characters. Without counting the trailing blank the
         // number would seem to fit.
         s.MoveCursor(1, 79);
         s.PrintNumber(7, false);
       },
       2,
       4,
       {{1, 79, "AA"}, {2, 1, " 7 B"}}},
      {"-32768 writes seven characters",
       [](TextScreen& s) {
         s.MoveCursor(3, 1);
         s.PrintNumber(-32768, false);
       },
       3,
       8,
       {{3, 1, "-32768 C"}}},
      {"100 chars from column 1 wrap to row 2, columns 1 to 20",
       [&](TextScreen& s) {
         s.MoveCursor(1, 1);
         s.PrintText(hundred, false);
       },
       2,
       21,
       {{1, 1, hundred.substr(0, 80)}, {2, 1, hundred.substr(80) + "B"}}},
      {"a text longer than a row from mid-row starts a new row and wraps",
       [&](TextScreen& s) {
         // The 41 columns left on row 1 stay unused: 80 characters fill row 2 and the other 20 go
         // to row 3, which leaves the cursor at column 21.
         s.MoveCursor(1, 40);
         s.PrintText(hundred, false);
       },
       3,
       21,
       {{1, 40, Filled(1, 41)}, {2, 1, hundred.substr(0, 80)}, {3, 1, hundred.substr(80) + "C"}}},
      {"newline on row 24 scrolls rows 1 to 24 and keeps row 25",
       [](TextScreen& s) {
         // The newline moves rows 1 to 24 up by one, so the x just written on row 24 is found on
         // row 23.
         s.MoveCursor(24, 1);
         s.PrintText("x", true);
       },
       24,
       1,
       {{1, 1, Filled(2)},
        {22, 1, Filled(23)},
        {23, 1, "x" + Filled(24, 79)},
        {24, 1, std::string(80, ' ')},
        {25, 1, Filled(25)}}},
      {"MoveCursor(25, 80) then two chars: the second scrolls and lands on row 24",
       [](TextScreen& s) {
         // The p fills the last cell without scrolling. The q then resolves the wrap: rows 1 to 24
         // move up, and q lands on the blanked row 24, while row 25 keeps its p.
         s.MoveCursor(25, 80);
         s.PrintText("p", false);
         s.PrintText("q", false);
       },
       24,
       2,
       {{1, 1, Filled(2)},
        {23, 1, Filled(24)},
        {24, 1, "q" + std::string(79, ' ')},
        {25, 1, Filled(25, 79) + "p"}}},
      {"a newline on row 25 scrolls the window from row 24",
       [](TextScreen& s) {
         s.MoveCursor(25, 3);
         s.PrintText("z", true);
       },
       24,
       1,
       {{1, 1, Filled(2)}, {23, 1, Filled(24)}, {24, 1, std::string(80, ' ')}, {25, 1, "YYz"}}},
      {"\" 1 \" with end line at (2, 1) leaves the cursor at (3, 1)",
       [](TextScreen& s) {
         s.MoveCursor(2, 1);
         s.PrintText(" 1 ", true);
       },
       3,
       1,
       {{2, 1, " 1 B"}}},
      {"status line reads from column 1 and ends at (2, 1)",
       [](TextScreen& s) {
         // The parts are 6, 3, 11 and 3 characters long, 23 in all, so 57 blanks complete the row.
         s.ClearScreen();
         s.PrintText("Score:", false);
         s.PrintNumber(0, false);
         s.PrintText("  Sequence:", false);
         s.PrintNumber(1, true);
       },
       2,
       1,
       {{1, 1, "Score: 0   Sequence: 1 " + std::string(57, ' ')}, {2, 1, std::string(80, ' ')}}},
      {"MoveCursor drops a pending wrap",
       [](TextScreen& s) {
         // With the wrap still pending, "ab" would go to row 2 instead of over the first two
         // letters of row 1.
         s.MoveCursor(1, 75);
         s.PrintText("012345", false);
         s.MoveCursor(1, 1);
         s.PrintText("ab", false);
       },
       1,
       3,
       {{1, 1, "abA"}, {2, 1, Filled(2)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so it is filled again to wipe out what the case before left.
    FillRows();
    c.act(screen_);
    EXPECT_EQ(screen_.Image().cursorRow, c.cursorRow);
    EXPECT_EQ(screen_.Image().cursorColumn, c.cursorColumn);
    for (const RowCheck& check : c.rows) {
      // Columns count from 1 and string positions from 0; only as many characters as the expected
      // text has are compared.
      EXPECT_EQ(
          Row(check.row).substr(static_cast<std::size_t>(check.column - 1), check.text.size()),
          check.text)
          << "row " << check.row << " from column " << check.column;
    }
  }
}

// Showing once per operation holds even where one call wraps over several rows, prints nothing, or
// writes the several lines of a report.
TEST_F(ScreenTest, EveryOperationShowsTheImageOnce) {
  const struct {
    const char* name;
    std::function<void(TextScreen&)> act;
  } operations[] = {
      {"ClearScreen", [](TextScreen& s) { s.ClearScreen(); }},
      {"MoveCursor", [](TextScreen& s) { s.MoveCursor(3, 4); }},
      {"SetColors", [](TextScreen& s) { s.SetColors(15, 0); }},
      {"PrintText", [](TextScreen& s) { s.PrintText(std::string(200, 'x'), true); }},
      {"PrintText empty", [](TextScreen& s) { s.PrintText("", false); }},
      {"PrintNumber", [](TextScreen& s) { s.PrintNumber(-5, true); }},
      {"NewLine", [](TextScreen& s) { s.NewLine(); }},
      {"WriteFatalReport", [](TextScreen& s) { s.WriteFatalReport("m", "w"); }},
  };
  for (const auto& op : operations) {
    // The operations run one after another on the same display, so the test compares the growth of
    // the count, not its total.
    const int before = display_.Shows();
    op.act(screen_);
    EXPECT_EQ(display_.Shows(), before + 1) << op.name;
    EXPECT_EQ(display_.Last(), screen_.Image()) << op.name;
  }
}

TEST_F(ScreenTest, ColoursGoOnlyToCellsWrittenLater) {
  screen_.MoveCursor(2, 1);
  screen_.SetColors(0, 1);
  screen_.PrintText(" 1 ", false);
  screen_.SetColors(15, 0);
  screen_.PrintText("x", false);
  const ScreenImage& image = screen_.Image();
  // The blanks around the digit count as written cells and take the new background too.
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(image.At(2, column).attr, 0x10) << column;
  EXPECT_EQ(image.At(2, 2).ch, '1');
  EXPECT_EQ(image.At(2, 4), (Cell{'x', 0x0F}));
  EXPECT_EQ(image.At(1, 1).attr, 0x07) << "cells written before keep the start colours";
}

// The low four bits are the foreground modulo 16, the next three the background modulo 8, and the
// top bit is set for foregrounds from 16 up. So 20 on 9 gives 4, 0x10 and 0x80, together 0x94.
TEST_F(ScreenTest, AttributeFromForegroundAndBackground) {
  const struct {
    int foreground;
    int background;
    std::uint8_t attribute;
  } cases[] = {{7, 0, 0x07},   {15, 0, 0x0F}, {0, 4, 0x40}, {16, 0, 0x80},
               {31, 15, 0xFF}, {20, 9, 0x94}, {1, 8, 0x01}};
  for (const auto& c : cases) {
    screen_.SetColors(c.foreground, c.background);
    EXPECT_EQ(screen_.Attribute(), c.attribute) << c.foreground << " on " << c.background;
    // The getters give back the numbers as they were set, though the attribute cannot tell 1 on 8
    // from 1 on 0.
    EXPECT_EQ(screen_.Foreground(), c.foreground);
    EXPECT_EQ(screen_.Background(), c.background);
  }
}

TEST_F(ScreenTest, StartsInLightGreyOnBlack) {
  EXPECT_EQ(screen_.Foreground(), 7);
  EXPECT_EQ(screen_.Background(), 0);
  EXPECT_EQ(screen_.Attribute(), 0x07);
}

TEST_F(ScreenTest, ClearBlanksEveryCellInTheCurrentColours) {
  FillRows();
  screen_.SetColors(0, 4);
  screen_.ClearScreen();
  // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
  for (const Cell& cell : screen_.Image().cells) ASSERT_EQ(cell, (Cell{' ', 0x40}));
  EXPECT_EQ(screen_.Image().cursorRow, 1);
  EXPECT_EQ(screen_.Image().cursorColumn, 1);
  EXPECT_EQ(screen_.Attribute(), 0x40) << "clearing keeps the colours";
}

// The fill happens in the start colours, so the attribute 0xB2 of 18 on 3 can only come from the
// scroll. Row 25 lies outside the scrolled window and keeps letter and colour.
TEST_F(ScreenTest, ScrollBlanksTheNewRowInTheCurrentColours) {
  FillRows();
  screen_.SetColors(18, 3);
  screen_.MoveCursor(24, 5);
  screen_.NewLine();
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(screen_.Image().At(24, column), (Cell{' ', 0xB2}));
  EXPECT_EQ(screen_.Image().At(25, 1), (Cell{'Y', 0x07}));
}

// Both sides of the limits are tried: 25, 80, 31 and 15 are accepted, one more is fatal. Row 257
// would pass as row 1 if the argument were cut to a byte before the check.
TEST_F(ScreenTest, OutOfRangeArgumentsAreFatalAndChangeNothing) {
  const struct {
    const char* name;
    std::function<void(TextScreen&)> act;
    bool fatal;
    // The operation's name as the report gives it after "in "; it is empty for the calls that
    // succeed.
    const char* where;
  } cases[] = {
      {"row 0", [](TextScreen& s) { s.MoveCursor(0, 1); }, true, "MoveCursor"},
      {"row 26", [](TextScreen& s) { s.MoveCursor(26, 1); }, true, "MoveCursor"},
      {"column 0", [](TextScreen& s) { s.MoveCursor(1, 0); }, true, "MoveCursor"},
      {"column 81", [](TextScreen& s) { s.MoveCursor(1, 81); }, true, "MoveCursor"},
      {"negative row", [](TextScreen& s) { s.MoveCursor(-1, 1); }, true, "MoveCursor"},
      {"row 257", [](TextScreen& s) { s.MoveCursor(257, 1); }, true, "MoveCursor"},
      {"row 25", [](TextScreen& s) { s.MoveCursor(25, 1); }, false, ""},
      {"row 25 column 80", [](TextScreen& s) { s.MoveCursor(25, 80); }, false, ""},
      {"foreground 32", [](TextScreen& s) { s.SetColors(32, 0); }, true, "SetColors"},
      {"background 16", [](TextScreen& s) { s.SetColors(0, 16); }, true, "SetColors"},
      {"negative foreground", [](TextScreen& s) { s.SetColors(-1, 0); }, true, "SetColors"},
      {"negative background", [](TextScreen& s) { s.SetColors(0, -1); }, true, "SetColors"},
      {"31 on 15", [](TextScreen& s) { s.SetColors(31, 15); }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A screen of its own: one that has reported a fatal error never
    // returns to report another.
    RecordingDisplay display;
    ThrowingEnd end;
    TextScreen screen{display, end};
    screen.SetColors(7, 0);
    // Starting in the middle of row 5 makes the report begin on row 6, so rows 1 to 5 can be
    // compared with the copy taken before the call.
    screen.MoveCursor(5, 5);
    const ScreenImage before = screen.Image();
    try {
      c.act(screen);
      // Reached only when the call returns, so a fatal case that raises no error fails here.
      EXPECT_FALSE(c.fatal) << "no fatal error";
    } catch (const ProgramEnded&) {
      EXPECT_TRUE(c.fatal) << "unexpected fatal error";
      // The operation changed nothing; the report follows on the next line.
      for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(RowText(screen.Image(), row), RowText(before, row)) << row;
      const std::string report = std::string(base::kIllegalFunctionCall) + " in " + c.where;
      EXPECT_EQ(RowText(screen.Image(), 6).substr(0, report.size()), report);
      EXPECT_EQ(screen.Attribute(), 0x07);
    }
  }
}

// WriteFatalReport only writes and then returns; it neither waits for a key nor ends the program.
// The letters of the filled rows show which cells it leaves alone.
TEST_F(ScreenTest, FatalReportOnANewLineThenAnEmptyLine) {
  FillRows();
  screen_.MoveCursor(5, 10);
  screen_.WriteFatalReport(base::kIllegalFunctionCall, "in MoveCursor");
  EXPECT_EQ(Row(5), Filled(5)) << "the report starts on a new line";
  EXPECT_EQ(Row(6).substr(0, 36), "Illegal function call in MoveCursorF");
  EXPECT_EQ(Row(7), Filled(7)) << "the newline does not blank the empty line";
  // The prompt has 31 characters, so column 32 still holds the H of row 8, and the cursor waits
  // there.
  EXPECT_EQ(Row(8).substr(0, 32), "Hit any key to return to system" + Filled(8, 1));
  EXPECT_EQ(screen_.Image().cursorRow, 8);
  EXPECT_EQ(screen_.Image().cursorColumn, 32) << "no newline after the last line";
  screen_.NewLine();
  EXPECT_EQ(screen_.Image().cursorRow, 9);
  EXPECT_EQ(screen_.Image().cursorColumn, 1);
}

// At column 1 no newline comes first, so the message takes row 1, row 2 stays empty and the prompt
// is on row 3.
TEST_F(ScreenTest, FatalReportAtColumnOneStaysOnThatRow) {
  screen_.ClearScreen();
  screen_.WriteFatalReport("Boom", "here");
  EXPECT_EQ(Row(1).substr(0, 10), "Boom here ");
  EXPECT_EQ(Row(3).substr(0, 31), "Hit any key to return to system");
}

TEST(ScreenStartTest, StartsBlankInTheStartColoursAtTheTopLeftShowingNothing) {
  RecordingDisplay display;
  ThrowingEnd end;
  const TextScreen screen(display, end);
  EXPECT_EQ(screen.Image().cursorRow, 1);
  EXPECT_EQ(screen.Image().cursorColumn, 1);
  ASSERT_EQ(screen.Image().cells.size(), 25u * 80u);
  for (const Cell& cell : screen.Image().cells) ASSERT_EQ(cell, (Cell{' ', 0x07}));
  // Constructing a screen does not touch the display; the first show comes with the first
  // operation.
  EXPECT_EQ(display.Shows(), 0);
}

}  // namespace
}  // namespace tavlo::console
