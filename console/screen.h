#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal_error.h"
#include "console/program_end.h"

namespace tavlo::console {

// A cell's attribute: bits 0-3 the foreground colour, bits 4-6 the
// background colour, bit 7 blink.
inline constexpr int kForegroundMask = 0x0F;
inline constexpr int kBackgroundMask = 0x70;
inline constexpr int kBackgroundShift = 4;
inline constexpr int kBlinkMask = 0x80;
// Light grey on black, no blink: the start colours.
inline constexpr std::uint8_t kStartAttribute = 0x07;

// foreground 0 to 15, background 0 to 7.
constexpr std::uint8_t PackAttribute(int foreground, int background, bool blinks = false) {
  return static_cast<std::uint8_t>((foreground & kForegroundMask) |
                                   ((background << kBackgroundShift) & kBackgroundMask) |
                                   (blinks ? kBlinkMask : 0));
}
constexpr int ForegroundOf(int attribute) { return attribute & kForegroundMask; }
constexpr int BackgroundOf(int attribute) {
  return (attribute & kBackgroundMask) >> kBackgroundShift;
}
constexpr bool Blinks(int attribute) { return (attribute & kBlinkMask) != 0; }
// The attribute with the background of `other`.
constexpr int WithBackgroundOf(int attribute, int other) {
  return (attribute & ~kBackgroundMask) | (other & kBackgroundMask);
}

// One character cell: an 8-bit character code and its attribute.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kStartAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The whole visible state of the text screen: what the display must show.
struct ScreenImage {
  int rows = 25;
  int columns = 80;
  std::vector<Cell> cells;  // rows * columns, row-major from row 1
  int cursorRow = 1;        // 1..rows
  int cursorColumn = 1;     // 1..columns+1 (columns+1 is the pending wrap)
  const Cell& At(int row, int column) const { return cells[(row - 1) * columns + (column - 1)]; }
  Cell& At(int row, int column) { return cells[(row - 1) * columns + (column - 1)]; }
  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

// Receives the screen after every operation. The terminal display turns it
// into control sequences; tests record it.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Show(const ScreenImage& image) = 0;
};

// The 25 x 80 text screen the game writes: the cell model and its
// operations. Every operation ends by handing the new image to the display.
// It reports fatal errors, its own and the tone player's, and hands over to
// `reportEnd` for the key that dismisses the report and the end.
class TextScreen : public base::FatalReporter {
 public:
  // Starts blank in the start colours, the cursor at row 1, column 1.
  TextScreen(Display& display, FatalReportEnd& reportEnd);

  void ClearScreen();
  void MoveCursor(int row, int column);
  void SetColors(int foreground, int background);
  void PrintText(std::string_view text, bool endLine);
  void PrintNumber(std::int16_t value, bool endLine);

  // The report (message and where on a line of their own, an empty line,
  // "Hit any key to return to system"), then the report end. A fatal error
  // while a report is under way ends the program at once.
  [[noreturn]] void FatalError(std::string_view message, std::string_view where) override;

  // The report's lines alone; FatalError writes them.
  void WriteFatalReport(std::string_view message, std::string_view where);
  // Ends the line after the key that closes the fatal-error report.
  void NewLine();

  const ScreenImage& Image() const { return image_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  std::uint8_t Attribute() const { return attribute_; }

 private:
  // (implementation details are the screen's own)
  // Moves the cursor to the start of the next line, scrolling the window at
  // its foot; shows nothing.
  void AdvanceLine();
  void ScrollWindow();
  void PutCharacter(std::uint8_t ch);
  // The fit rule and the characters of PrintText, without the end line.
  void WriteText(std::string_view text);
  void BlankRow(int row);

  Display& display_;
  FatalReportEnd& reportEnd_;
  bool reporting_ = false;
  ScreenImage image_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = kStartAttribute;
};

// The number text of PrintNumber: sign (blank or '-'), digits, one blank.
std::string NumberText(std::int16_t value);

}  // namespace tavlo::console
