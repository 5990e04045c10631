/*
 * Keeps a grid of character cells and a cursor in memory, and hands the whole image to the display
 * once an operation has finished changing it. Text passes through the fit rule in WriteText and
 * then cell by cell through PutCharacter, while AdvanceLine alone decides between stepping down
 * and scrolling. These helpers show nothing themselves, so a print that wraps or scrolls several
 * times still reaches the display as one image.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstdlib>

namespace tavlo::console {
namespace {

constexpr int kMaxForeground = 31;
constexpr int kMaxBackground = 15;
constexpr int kBlinkingForeground = 16;
constexpr int kColors = 16;
constexpr int kBackgroundColors = 8;
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

}  // namespace

TextScreen::TextScreen(Display& display, FatalReportEnd& reportEnd)
    : display_(display), reportEnd_(reportEnd) {
  image_.cells.assign(
      static_cast<std::size_t>(image_.rows) * static_cast<std::size_t>(image_.columns),
      Cell{' ', attribute_});
}

void TextScreen::ClearScreen() {
  std::fill(image_.cells.begin(), image_.cells.end(), Cell{' ', attribute_});
  image_.cursorRow = 1;
  image_.cursorColumn = 1;
  display_.Show(image_);
}

void TextScreen::MoveCursor(int row, int column) {
  // The pending-wrap column, 81 on an 80-column screen, is refused here; only writing into the
  // last column leads there.
  if (row < 1 || row > image_.rows || column < 1 || column > image_.columns) {
    FatalError(base::kIllegalFunctionCall, "in MoveCursor");
  }
  image_.cursorRow = row;
  image_.cursorColumn = column;
  display_.Show(image_);
}

void TextScreen::SetColors(int foreground, int background) {
  // Checked before any field changes, so the report still appears in the previous colours.
  if (foreground < 0 || foreground > kMaxForeground || background < 0 ||
      background > kMaxBackground) {
    FatalError(base::kIllegalFunctionCall, "in SetColors");
  }
  foreground_ = foreground;
  background_ = background;
  // Foreground 20 with background 12 packs as colour 4 on 4 with blink, 0xC4; the two fields above
  // keep 20 and 12.
  attribute_ = PackAttribute(foreground % kColors, background % kBackgroundColors,
                             foreground >= kBlinkingForeground);
  display_.Show(image_);
}

void TextScreen::PrintText(std::string_view text, bool endLine) {
  WriteText(text);
  if (endLine) AdvanceLine();
  display_.Show(image_);
}

void TextScreen::PrintNumber(std::int16_t value, bool endLine) {
  PrintText(NumberText(value), endLine);
}

void TextScreen::FatalError(std::string_view message, std::string_view where) {
  if (reporting_) reportEnd_.EndNow();
  // Set before anything is written, so an error raised while reporting ends at once instead of
  // recursing.
  reporting_ = true;
  WriteFatalReport(message, where);
  reportEnd_.AwaitKeyAndEnd([this] { NewLine(); });
  std::abort();  // a report end that came back would break the promise never to return
}

void TextScreen::WriteFatalReport(std::string_view message, std::string_view where) {
  if (image_.cursorColumn != 1) AdvanceLine();
  std::string line(message);
  line += ' ';
  line += where;
  WriteText(line);
  AdvanceLine();
  AdvanceLine();  // the empty line
  WriteText(kHitAnyKey);
  display_.Show(image_);
}

void TextScreen::NewLine() {
  AdvanceLine();
  display_.Show(image_);
}

void TextScreen::AdvanceLine() {
  const int windowBottom = image_.rows - 1;
  image_.cursorColumn = 1;
  // From row 25 the cursor joins row 24 and the window scrolls, so the next text lands on row 24.
  if (image_.cursorRow == image_.rows) image_.cursorRow = windowBottom;
  if (image_.cursorRow == windowBottom) {
    ScrollWindow();
  } else {
    ++image_.cursorRow;
  }
}

// Rows 2 to R-1 move up one row; row R is never touched.
void TextScreen::ScrollWindow() {
  const int windowBottom = image_.rows - 1;
  const auto rowStart = [&](int row) {
    const int offset = (row - 1) * image_.columns;
    return image_.cells.begin() + offset;
  };
  // The ranges overlap, which a forward copy allows because the destination starts first.
  std::copy(rowStart(2), rowStart(windowBottom + 1), rowStart(1));
  BlankRow(windowBottom);
}

void TextScreen::BlankRow(int row) {
  for (int column = 1; column <= image_.columns; ++column) {
    // The new row takes the colours in effect now, not those of the text that moved up.
    image_.At(row, column) = Cell{' ', attribute_};
  }
}

void TextScreen::PutCharacter(std::uint8_t ch) {
  // Wrapping waits for the next character, so an 80-character line plus an end line advances one
  // row, not two.
  if (image_.cursorColumn > image_.columns) AdvanceLine();  // the pending wrap
  image_.At(image_.cursorRow, image_.cursorColumn) = Cell{ch, attribute_};
  ++image_.cursorColumn;
}

void TextScreen::WriteText(std::string_view text) {
  // Column 71 leaves room for 10; a pending wrap leaves 0, so only empty text stays put.
  const int room = image_.columns - image_.cursorColumn + 1;
  // A text that does not fit starts on a new line, unless it starts a row
  // already: then it is longer than any row and wraps where it falls.
  if (text.size() > static_cast<std::size_t>(room) && image_.cursorColumn != 1) AdvanceLine();
  for (const char ch : text) PutCharacter(static_cast<std::uint8_t>(ch));
}

std::string NumberText(std::int16_t value) {
  const int number = value;  // wide enough to negate -32768
  std::string text(1, number < 0 ? '-' : ' ');
  text += std::to_string(number < 0 ? -number : number);
  text += ' ';
  return text;
}

}  // namespace tavlo::console
