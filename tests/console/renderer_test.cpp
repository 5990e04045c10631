/*
 * Tests the drawing code from two sides. Small known changes are compared with the exact bytes
 * they must produce, while long runs of random screens are fed to a simulated terminal and its
 * grid is compared with the model. Each rendering starts from the state that the one before
 * returned, so the bytes must reach the terminal in order and without gaps. The display tests put
 * a recording output in between and also follow the restore sequence, which has to match the
 * latest cursor position.
 */
#include "console/renderer.h"

#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/terminal_display.h"

namespace tavlo::console {
namespace {

// What each colour number must look like, written out here on its own so
// that a slip in the renderer's table shows.
constexpr Rgb kExpected[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                               {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                               {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                               {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// The 256-colour entries nearest to each colour number, worked out by hand
// from the cube levels 0, 95, 135, 175, 215, 255 and the grey ramp 8..238.
constexpr int kNearest256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                 240, 63, 83, 87, 203, 207, 227, 231};

// The colours a terminal shows for the standard colours 0-7 (30-37, 40-47)
// and the bright ones (90-97), in the terminal's own order: black, red,
// green, yellow, blue, magenta, cyan, white.
constexpr Rgb kStandard[8] = {{0, 0, 0},   {170, 0, 0},   {0, 170, 0},   {170, 85, 0},
                              {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {170, 170, 170}};
// Entry n is the bright form of kStandard[n]; Print pairs the two tables by index when bold is on.
constexpr Rgb kBright[8] = {{85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                            {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

// Takes indexes 16 to 255; the cube is 16 + 36r + 6g + b with each level from 0 to 5. Index 130
// gives 114, so the levels are 3, 1 and 0 and the colour is {175, 95, 0}.
Rgb Palette256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return {static_cast<std::uint8_t>(levels[cube / 36]),
          static_cast<std::uint8_t>(levels[cube / 6 % 6]),
          static_cast<std::uint8_t>(levels[cube % 6])};
}

// A strict ECMA-48 terminal: a grid that applies CUP, CUF, CR, ED, EL, SGR
// and the two private modes, and records as an error anything else, any
// move or write outside the grid, and any write that would wrap (it takes
// the strictest terminals, which wrap as soon as the last column is written).
class FakeTerminal {
 public:
  // A default Pen is what SGR 0 leaves behind: no explicit colours and no effects. The empty
  // colours are distinct from black, so a cell drawn without setting a background does not pass
  // for one on black.
  struct Pen {
    std::optional<Rgb> foreground;  // empty: the terminal's default colour
    std::optional<Rgb> background;
    bool blink = false;
    bool bold = false;     // the standard foregrounds shown bright, as on the Linux console
    bool reverse = false;  // reverse video
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  struct Cell {
    char ch = '#';
    Pen pen;
  };

  FakeTerminal(int rows, int columns) { Resize(rows, columns); }

  // A resize keeps nothing: the grid is refilled with leftovers.
  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // These colours are in none of the expected tables, so a cell that was not redrawn differs
    // even where the model also has a '#'.
    Pen junk{Rgb{1, 2, 3}, Rgb{4, 5, 6}, true};
    grid_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns),
                 Cell{'#', junk});
    // Only the cells are lost. The cursor is pulled back onto the grid, while pen, modes and
    // recorded errors carry over.
    row_ = std::min(row_, rows_);
    column_ = std::min(column_, columns_);
  }

  // No state is kept for a sequence split between calls: each call must end on a whole sequence,
  // or an error is recorded. Errors do not stop the parsing, so one call can report several.
  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const char byte = bytes[i];
      if (byte == '\x1b') {
        i = ControlSequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 1;
        ++i;
      } else if (byte >= 32 && byte < 127) {
        Print(byte);
        ++i;
      } else {
        // Line feed, backspace and tab end up here, and so do bytes from 127 up, whether char is
        // signed or not.
        Error("control byte " + std::to_string(static_cast<unsigned char>(byte)));
        ++i;
      }
    }
  }

  // Rows and columns count from 1 and are not checked. With 80 columns, row 2, column 3 is index
  // 82.
  const Cell& At(int row, int column) const {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  const std::vector<std::string>& Errors() const { return errors_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool Autowrap() const { return autowrap_; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  const Pen& CurrentPen() const { return pen_; }

 private:
  Cell& Mutable(int row, int column) {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  void Error(std::string what) { errors_.push_back(std::move(what)); }

  // Reads one sequence from the escape at start and returns the index of the first byte not used.
  // Without a '[' that is the byte after the escape, which Feed then treats as ordinary input.
  std::size_t ControlSequence(std::string_view bytes, std::size_t start) {
    std::size_t i = start + 1;
    if (i >= bytes.size() || bytes[i] != '[') {
      Error("escape without CSI");
      return i;
    }
    ++i;
    const bool privateMode = i < bytes.size() && bytes[i] == '?';
    if (privateMode) ++i;
    std::vector<int> parameters;
    std::string current;
    // Tells a sequence with no parameters from one with empty ones. CSI m leaves the list empty,
    // while CSI ;5H gives -1 and 5, with -1 standing for an omitted value.
    bool any = false;
    while (i < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
      any = true;
      if (bytes[i] == ';') {
        parameters.push_back(current.empty() ? -1 : std::stoi(current));
        current.clear();
      } else {
        current += bytes[i];
      }
      ++i;
    }
    if (any) parameters.push_back(current.empty() ? -1 : std::stoi(current));
    if (i >= bytes.size()) {
      Error("unterminated CSI");
      return i;
    }
    const char final = bytes[i];
    // Omitted and zero parameters both take the fallback, so CSI H and CSI 0;0H go to row 1,
    // column 1, and CSI C moves by one.
    const auto parameter = [&](std::size_t n, int fallback) {
      return n < parameters.size() && parameters[n] > 0 ? parameters[n] : fallback;
    };
    if (privateMode) {
      const int mode = parameter(0, 0);
      if ((final != 'h' && final != 'l') || (mode != 25 && mode != 7) || parameters.size() != 1) {
        Error("private mode " + std::to_string(mode) + final);
      } else if (mode == 25) {
        cursorVisible_ = final == 'h';
      } else {
        autowrap_ = final == 'h';
      }
      return i + 1;
    }
    switch (final) {
      case 'H':
        MoveTo(parameter(0, 1), parameter(1, 1));
        break;
      case 'C':
        MoveTo(row_, column_ + parameter(0, 1));
        break;
      case 'K':
        if (parameter(0, 0) != 0) Error("EL other than to the end");
        for (int c = column_; c <= columns_; ++c) Mutable(row_, c) = Erased();
        break;
      case 'J':
        if (parameter(0, 0) != 2) Error("ED other than all");
        for (Cell& cell : grid_) cell = Erased();
        break;
      case 'm':
        Sgr(parameters);
        break;
      default:
        Error(std::string("CSI final ") + final);
    }
    return i + 1;
  }

  // Erasing fills with blanks in the current background (as terminals with
  // back-colour erase do).
  Cell Erased() const { return Cell{' ', Pen{std::nullopt, pen_.background, false}}; }

  // A rejected move leaves the cursor in place, so it stays on the grid; Mutable, which checks
  // nothing, depends on that.
  void MoveTo(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      Error("move to " + std::to_string(row) + ";" + std::to_string(column) +
            " outside the terminal");
      return;
    }
    row_ = row;
    column_ = column;
  }

  void Print(char ch) {
    if (autowrap_ && column_ == columns_) Error("write in the last column with autowrap on");
    Pen shown = pen_;
    // Bold is applied when a character is written, not when SGR 1 arrives, so the order of bold
    // and colour codes makes no difference. Blue {0, 0, 170} comes out as {85, 85, 255}. An empty
    // foreground matches no table entry and stays as it is.
    if (shown.bold) {
      for (std::size_t n = 0; n < std::size(kStandard); ++n) {
        if (shown.foreground == kStandard[n]) shown.foreground = kBright[n];
      }
    }
    Mutable(row_, column_) = Cell{ch, shown};
    if (column_ < columns_) ++column_;
  }

  // Applies the codes from left to right, so 0;37;40 first resets and then sets both colours. An
  // empty list and an omitted code both mean 0.
  void Sgr(const std::vector<int>& parameters) {
    if (parameters.empty()) {
      pen_ = Pen{};
      return;
    }
    for (std::size_t n = 0; n < parameters.size(); ++n) {
      const int p = parameters[n] < 0 ? 0 : parameters[n];
      if (p == 0) {
        pen_ = Pen{};
      } else if (p == 1 || p == 22) {
        pen_.bold = p == 1;
      } else if (p == 7 || p == 27) {
        pen_.reverse = p == 7;
      } else if (p == 5) {
        pen_.blink = true;
      } else if (p == 25) {
        pen_.blink = false;
      } else if (p >= 30 && p <= 37) {
        pen_.foreground = kStandard[p - 30];
      } else if (p >= 90 && p <= 97) {
        pen_.foreground = kBright[p - 90];
      } else if (p >= 40 && p <= 47) {
        pen_.background = kStandard[p - 40];
      } else if ((p == 38 || p == 48) && n + 1 < parameters.size()) {
        std::optional<Rgb> colour;
        if (parameters[n + 1] == 2 && n + 4 < parameters.size()) {
          colour = Rgb{static_cast<std::uint8_t>(parameters[n + 2]),
                       static_cast<std::uint8_t>(parameters[n + 3]),
                       static_cast<std::uint8_t>(parameters[n + 4])};
          // Skips the type and the three components; the loop adds one more. In
          // 38;2;255;255;255;48;2;0;0;170 this takes n from 0 to 4, and the next code read is 48.
          n += 4;
        } else if (parameters[n + 1] == 5 && n + 2 < parameters.size()) {
          if (parameters[n + 2] < 16) Error("palette entry below 16 is the user's");
          colour = Palette256(parameters[n + 2]);
          n += 2;
        } else {
          Error("bad extended colour");
          // The length of a malformed colour is unknown, so the codes after it cannot be told
          // apart from its components.
          return;
        }
        (p == 38 ? pen_.foreground : pen_.background) = colour;
      } else {
        Error("SGR " + std::to_string(p));
      }
    }
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> grid_;
  int row_ = 1;
  int column_ = 1;
  Pen pen_;
  bool cursorVisible_ = true;
  bool autowrap_ = true;
  std::vector<std::string> errors_;
};

// Both basic modes share the exact table with true colour, because the fake terminal turns codes
// 30-37, 40-47, 90-97 and bold into these same values. Only the 256-colour palette has to
// approximate.
Rgb ExpectedColour(int colour, ColorMode mode) {
  if (mode == ColorMode::kPalette256) return Palette256(kNearest256[colour]);
  return kExpected[colour];
}

// The first model cell the terminal shows wrongly, or an empty string.
std::string FirstDifference(const FakeTerminal& terminal, const ScreenImage& model,
                            TerminalSize size, ColorMode mode) {
  // Just the part that both the terminal and the model have is compared: on a 30x100 terminal the
  // 25x80 corner, on a 10x30 one the first 10 rows and 30 columns.
  const int rows = std::min(size.rows, model.rows);
  const int columns = std::min(size.columns, model.columns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& want = model.At(row, column);
      const FakeTerminal::Cell& got = terminal.At(row, column);
      if (mode == ColorMode::kNoColor) {
        // No colours at all; a cell on a colour is in reverse video.
        bool same = got.ch == static_cast<char>(want.ch) && !got.pen.foreground &&
                    !got.pen.background && got.pen.reverse == (BackgroundOf(want.attr) != 0);
        // A blank shows nothing of its foreground or blink, so here and below the renderer is free
        // to leave them as they are.
        if (want.ch != ' ') same = same && got.pen.blink == Blinks(want.attr);
        if (same) continue;
        return "cell " + std::to_string(row) + "," + std::to_string(column) + ": want '" +
               static_cast<char>(want.ch) + "' attr " + std::to_string(want.attr) +
               " without colour, got '" + got.ch + "'";
      }
      const Rgb background = ExpectedColour(BackgroundOf(want.attr), mode);
      bool same = got.ch == static_cast<char>(want.ch) && got.pen.background == background;
      if (want.ch != ' ') {
        same = same && got.pen.foreground == ExpectedColour(ForegroundOf(want.attr), mode) &&
               got.pen.blink == Blinks(want.attr);
      }
      if (!same) {
        return "cell " + std::to_string(row) + "," + std::to_string(column) + ": want '" +
               static_cast<char>(want.ch) + "' attr " + std::to_string(want.attr) + ", got '" +
               got.ch + "'";
      }
    }
  }
  return {};
}

ScreenImage BlankImage(std::uint8_t attr = kStartAttribute) {
  ScreenImage image;
  image.cells.assign(25 * 80, Cell{' ', attr});
  return image;
}

void Write(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attr) {
  for (const char ch : text) image.At(row, column++) = Cell{static_cast<std::uint8_t>(ch), attr};
}

// Each letter differs from those beside, above and below it, so text shifted by one row or column
// is noticed, and none is blank. Row 1, column 1 holds 'c', as (1 + 1) % 26 is 2.
ScreenImage FullOfText() {
  ScreenImage image = BlankImage();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      image.At(row, column) = Cell{static_cast<std::uint8_t>('a' + (row + column) % 26), 0x07};
    }
  }
  return image;
}

TEST(ColorModeTest, NearestPaletteEntries) {
  for (int colour = 0; colour < 16; ++colour) {
    // Colour 8 is {85, 85, 85}: ramp entry 240 is level 88, 3 away, while the cube's nearest
    // level, 95, is 10 away.
    EXPECT_EQ(NearestPaletteIndex(kExpected[colour]), kNearest256[colour]) << colour;
  }
  EXPECT_EQ(PaletteColor(232), (Rgb{8, 8, 8}));
  EXPECT_EQ(PaletteColor(255), (Rgb{238, 238, 238}));
  EXPECT_EQ(PaletteColor(16 + 36 * 5 + 6 * 2 + 1), (Rgb{255, 135, 95}));
}

class RenderTest : public ::testing::Test {
 protected:
  // Renders the model against what the terminal shows and keeps the result.
  std::string Step(const ScreenImage& model, TerminalSize size = {25, 80},
                   ColorMode mode = ColorMode::kTrueColor) {
    Rendering rendering = Render(shown_, model, size, mode);
    shown_ = rendering.shown;
    return rendering.bytes;
  }
  // Empty means nothing is known about the terminal, which makes the next Step a full draw.
  std::optional<TerminalState> shown_;
};

TEST_F(RenderTest, FirstDrawSetsTheModesAndClears) {
  // The colours must come before the clear, since ED fills with the current background. No cell is
  // written afterwards, because the erased screen already matches the blank model.
  EXPECT_EQ(Step(BlankImage(), {25, 80}, ColorMode::kBasic16),
            "\x1b[?25l\x1b[?7l\x1b[0;37;40m\x1b[2J");
}

TEST_F(RenderTest, BytesForKnownChanges) {
  ScreenImage model = BlankImage();
  Step(model);
  Write(model, 2, 5, "Hi", 0x07);
  EXPECT_EQ(Step(model), "\x1b[2;5HHi");
  Write(model, 2, 6, "o", 0x07);
  EXPECT_EQ(Step(model), "\x1b[2;6Ho") << "a move back is a full move";
  // The cursor is in column 7 after the "o". Writing the blank takes one byte, moving over it with
  // CSI C three.
  Write(model, 2, 8, "X", 0x1F);
  EXPECT_EQ(Step(model), " \x1b[38;2;255;255;255;48;2;0;0;170mX")
      << "one unchanged cell is rewritten instead of moved over; only changed colours are set";
  // From column 9 to column 20 is a move of 11. 0x9F is 0x1F with the blink bit 0x80 added, so no
  // colour is sent again.
  Write(model, 2, 20, "Y", 0x9F);
  EXPECT_EQ(Step(model), "\x1b[11C\x1b[5mY") << "a move along the row, blink added";
  Write(model, 3, 1, "Z", 0x1F);
  EXPECT_EQ(Step(model), "\x1b[3H\x1b[25mZ") << "column 1: the short CUP; blink taken off";
}

TEST_F(RenderTest, CheapestWayAlongARow) {
  ScreenImage model = BlankImage();
  Step(model);
  Write(model, 4, 10, "a", 0x07);
  Step(model);
  Write(model, 4, 30, "b", 0x07);
  EXPECT_EQ(Step(model), "\x1b[19Cb") << "a long gap is moved over, not rewritten";
  // The cursor stands in column 31: two blanks cost two bytes, CSI 2C four.
  Write(model, 4, 33, "c", 0x07);
  EXPECT_EQ(Step(model), "  c") << "a short gap in the same colours is rewritten";
  Write(model, 4, 2, "d", 0x07);
  EXPECT_EQ(Step(model), "\x1b[4;2Hd");
  Write(model, 4, 1, "e", 0x07);
  EXPECT_EQ(Step(model), "\re");
}

TEST_F(RenderTest, ErasesTheRowEndOnlyWhenShorter) {
  ScreenImage model = FullOfText();
  Step(model);
  Write(model, 5, 10, std::string(71, ' '), 0x07);
  EXPECT_EQ(Step(model), "\x1b[5;10H\x1b[K");
  Write(model, 6, 80, " ", 0x07);
  EXPECT_EQ(Step(model), "\x1b[6;80H ") << "one blank is shorter written than erased";
  // The attribute also changes the foreground from 7 to 0, yet no foreground code is expected,
  // since blanks do not show it.
  Write(model, 7, 75, "      ", 0x40);
  EXPECT_EQ(Step(model), "\x1b[7;75H\x1b[48;2;170;0;0m\x1b[K")
      << "erased in the blanks' background";
}

TEST_F(RenderTest, NothingWrittenWhenNothingChanged) {
  ScreenImage model = FullOfText();
  Step(model);
  EXPECT_EQ(Step(model), "");
  model.cursorRow = 7;
  model.cursorColumn = 81;
  EXPECT_EQ(Step(model), "") << "the cursor is hidden: moving it draws nothing";
  // Blanks that differ only in the foreground or blink look the same.
  ScreenImage blanks = BlankImage(0x07);
  Step(blanks);
  blanks.At(4, 4) = Cell{' ', 0x8F};
  EXPECT_EQ(Step(blanks), "");
}

TEST_F(RenderTest, ClearScreenAndStatusLineIsShort) {
  Step(FullOfText());
  ScreenImage model = BlankImage(0x07);
  Write(model, 1, 1, "Score: 0   Sequence: 1 ", 0x07);
  for (const ColorMode mode : {ColorMode::kTrueColor, ColorMode::kPalette256, ColorMode::kBasic16,
                               ColorMode::kBasic8, ColorMode::kNoColor}) {
    Step(FullOfText(), {25, 80}, mode);
    const std::string bytes = Step(model, {25, 80}, mode);
    // Writing 2000 blanks over the letters would pass this limit. Clearing row by row might not,
    // which is why the whole-screen clear is looked for as well.
    EXPECT_LT(bytes.size(), 300u);
    EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  }
}

TEST_F(RenderTest, AnUnknownSizeChangeRedrawsEverything) {
  ScreenImage model = FullOfText();
  Step(model, {25, 80});
  const std::string bytes = Step(model, {30, 100});
  EXPECT_EQ(bytes.rfind("\x1b[?25l\x1b[?7l", 0), 0u);
  FakeTerminal terminal(30, 100);
  terminal.Feed(bytes);
  EXPECT_EQ(FirstDifference(terminal, model, {30, 100}, ColorMode::kTrueColor), "");
}

TEST_F(RenderTest, RestoreSequencePutsTheCursorWithinTheTerminal) {
  ScreenImage model = BlankImage();
  // The cursor is limited by both the terminal and the model. Column 81 becomes 80 even with 100
  // columns, and 20,60 on a 10x40 terminal becomes 10,40. A column of 1 is left out, and so is a
  // row of 1 with it.
  const struct {
    int row;
    int column;
    TerminalSize size;
    const char* cursor;
  } cases[] = {
      {4, 1, {25, 80}, "\x1b[4H"},        {1, 1, {25, 80}, "\x1b[H"},
      {2, 81, {25, 80}, "\x1b[2;80H"},    {20, 60, {10, 40}, "\x1b[10;40H"},
      {25, 80, {40, 120}, "\x1b[25;80H"}, {3, 81, {25, 100}, "\x1b[3;80H"},
  };
  for (const auto& c : cases) {
    model.cursorRow = c.row;
    model.cursorColumn = c.column;
    EXPECT_EQ(RestoreSequence(model, c.size),
              std::string("\x1b[0m\x1b[?7h") + c.cursor + "\x1b[?25h")
        << c.row << "," << c.column;
  }
}

// A random walk of screens: scattered cells, text runs, cleared areas and
// rows whose end turns blank, in a few colours.
class ScreenWalk {
 public:
  explicit ScreenWalk(unsigned seed) : random_(seed) {}

  void Next(ScreenImage& image) {
    static constexpr std::uint8_t kAttributes[] = {0x07, 0x0F, 0x10, 0x20, 0x4F,
                                                   0x87, 0x70, 0x01, 0xF4, 0x37};
    static constexpr char kCharacters[] = " ab#Z9 ";
    const auto pick = [&](int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); };
    const auto attr = [&] { return kAttributes[pick(sizeof kAttributes)]; };
    const auto ch = [&] {
      // The subtraction leaves out the terminating zero byte. The blank stands at both ends of the
      // seven characters, so it is picked twice as often as the others.
      return static_cast<std::uint8_t>(kCharacters[pick(sizeof kCharacters - 1)]);
    };
    switch (pick(6)) {
      case 0:
        for (int n = pick(12); n >= 0; --n)
          image.At(1 + pick(image.rows), 1 + pick(image.columns)) = Cell{ch(), attr()};
        break;
      case 1: {
        const int row = 1 + pick(image.rows);
        const std::uint8_t a = attr();
        for (int column = 1 + pick(image.columns), n = pick(40); column <= image.columns && n > 0;
             ++column, --n) {
          image.At(row, column) = Cell{static_cast<std::uint8_t>('A' + pick(26)), a};
        }
        break;
      }
      case 2:
        std::fill(image.cells.begin(), image.cells.end(), Cell{' ', attr()});
        break;
      case 3: {
        const int row = 1 + pick(image.rows);
        const std::uint8_t a = attr();
        for (int column = 1 + pick(image.columns); column <= image.columns; ++column)
          image.At(row, column) = Cell{' ', a};
        break;
      }
      case 4: {  // the window scrolls: rows move up
        // With 25 rows, rows 2 to 24 are copied to rows 1 to 23, and rows 24 and 25 keep their
        // content. The ranges overlap, which std::copy allows because the destination starts
        // before the source.
        std::copy(image.cells.begin() + image.columns, image.cells.end() - image.columns,
                  image.cells.begin());
        break;
      }
      default:
        break;  // nothing changes
    }
  }

 private:
  std::mt19937 random_;
};

TEST_F(RenderTest, AnySequenceOfScreensIsReproducedCellByCell) {
  // Besides the model's own size these cover one row or column less, one more of both, much
  // smaller and larger terminals, and a single cell, where each write is in the last column.
  const TerminalSize sizes[] = {{25, 80},  {24, 80}, {25, 79}, {10, 30},
                                {30, 100}, {1, 1},   {26, 81}};
  for (const ColorMode mode : {ColorMode::kTrueColor, ColorMode::kPalette256, ColorMode::kBasic16,
                               ColorMode::kBasic8, ColorMode::kNoColor}) {
    for (const TerminalSize size : sizes) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", " << size.rows
                                      << "x" << size.columns);
      shown_.reset();
      FakeTerminal terminal(size.rows, size.columns);
      ScreenWalk walk(static_cast<unsigned>(size.rows * 1000 + size.columns));
      ScreenImage model = BlankImage();
      for (int step = 0; step < 300; ++step) {
        walk.Next(model);
        terminal.Feed(Step(model, size, mode));
        ASSERT_EQ(terminal.Errors(), std::vector<std::string>{}) << "step " << step;
        ASSERT_EQ(FirstDifference(terminal, model, size, mode), "") << "step " << step;
        ASSERT_FALSE(terminal.CursorVisible());
        // Rendering again must find nothing to do, which shows that the returned state agrees with
        // the model. No bytes are kept from the terminal, as the result has to be empty.
        ASSERT_EQ(Step(model, size, mode), "")
            << "a second rendering of the same screen, step " << step;
      }
    }
  }
}

TEST_F(RenderTest, ReproducedAcrossResizes) {
  const TerminalSize sizes[] = {{25, 80}, {12, 50}, {40, 120}, {25, 80}, {5, 90}};
  FakeTerminal terminal(25, 80);
  ScreenWalk walk(7);
  ScreenImage model = BlankImage();
  for (int step = 0; step < 200; ++step) {
    const TerminalSize size = sizes[step / 40];
    // Each size lasts 40 steps: step 79 still uses {12, 50}, step 80 starts {40, 120}. The
    // renderer is told only through the size argument, so it must notice the change itself and
    // redraw over the leftovers.
    if (step % 40 == 0) terminal.Resize(size.rows, size.columns);
    walk.Next(model);
    terminal.Feed(Step(model, size, ColorMode::kBasic16));
    ASSERT_EQ(terminal.Errors(), std::vector<std::string>{}) << "step " << step;
    ASSERT_EQ(FirstDifference(terminal, model, size, ColorMode::kBasic16), "") << "step " << step;
  }
}

TEST_F(RenderTest, TheBottomRightCellNeverScrolls) {
  FakeTerminal terminal(25, 80);
  ScreenImage model = BlankImage();
  terminal.Feed(Step(model));
  for (const char ch : std::string("xyz")) {
    model.At(25, 80) = Cell{static_cast<std::uint8_t>(ch), 0x07};
    // Changing column 79 as well makes the output run through the last two cells, where a terminal
    // with autowrap on could wrap and scroll.
    model.At(25, 79) = Cell{static_cast<std::uint8_t>(ch), 0x07};
    terminal.Feed(Step(model));
  }
  EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
  EXPECT_EQ(FirstDifference(terminal, model, {25, 80}, ColorMode::kTrueColor), "");
  EXPECT_FALSE(terminal.Autowrap());
}

// display_ writes to io_, which records each write and the latest restore sequence. Nothing
// reaches terminal_ until a test calls Feed, so what was written can be checked or skipped first.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  // Passes on only the writes made since the last call; feeding one twice would repeat relative
  // moves from the wrong place.
  void Feed() {
    for (std::size_t i = fed_; i < io_.writes.size(); ++i) terminal_.Feed(io_.writes[i]);
    fed_ = io_.writes.size();
  }
  support::RecordingTerminalIo io_;
  TerminalDisplay display_{io_, ColorMode::kTrueColor};
  FakeTerminal terminal_{25, 80};
  std::size_t fed_ = 0;
};

TEST_F(TerminalDisplayTest, OneWritePerChangeAndTheRestoreFollowsTheCursor) {
  EXPECT_EQ(io_.restoreSets, 0) << "nothing to restore before the first write";
  ScreenImage model = BlankImage();
  display_.Show(model);
  ASSERT_EQ(io_.writes.size(), 1u);
  EXPECT_EQ(io_.writes[0].rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  EXPECT_EQ(io_.restore, "\x1b[0m\x1b[?7h\x1b[H\x1b[?25h");

  display_.Show(model);
  EXPECT_EQ(io_.writes.size(), 1u) << "nothing changed, nothing written";

  // The hidden cursor draws nothing, but the restore sequence must still follow it, with column 81
  // limited to 80.
  model.cursorRow = 4;
  model.cursorColumn = 81;
  display_.Show(model);
  EXPECT_EQ(io_.writes.size(), 1u);
  EXPECT_EQ(io_.restore, "\x1b[0m\x1b[?7h\x1b[4;80H\x1b[?25h");

  Write(model, 3, 3, "abc", 0x0F);
  display_.Show(model);
  EXPECT_EQ(io_.writes.size(), 2u);
  Feed();
  EXPECT_EQ(FirstDifference(terminal_, model, io_.size, ColorMode::kTrueColor), "");
  EXPECT_EQ(terminal_.Errors(), std::vector<std::string>{});
}

TEST_F(TerminalDisplayTest, ScreenOperationsReachTheTerminal) {
  support::ThrowingEnd end;
  TextScreen screen(display_, end);
  screen.ClearScreen();
  screen.PrintText("Score:", false);
  screen.PrintNumber(0, false);
  screen.PrintText("  Sequence:", false);
  screen.PrintNumber(1, true);
  screen.SetColors(0, 1);
  screen.MoveCursor(2, 1);
  screen.PrintText(" 1 ", false);
  screen.SetColors(15, 0);
  screen.PrintText("*BLECH*", true);
  // Those are the clear and the six prints; SetColors and MoveCursor alone change no cell.
  EXPECT_EQ(io_.writes.size(), 7u) << "one write for each operation that changes a cell";
  Feed();
  EXPECT_EQ(FirstDifference(terminal_, screen.Image(), io_.size, ColorMode::kTrueColor), "");

  display_.Finish();
  Feed();
  EXPECT_EQ(terminal_.Errors(), std::vector<std::string>{});
  EXPECT_TRUE(terminal_.CursorVisible());
  EXPECT_TRUE(terminal_.Autowrap());
  EXPECT_EQ(terminal_.CurrentPen(), FakeTerminal::Pen{});
  EXPECT_EQ(terminal_.Row(), 3);
  EXPECT_EQ(terminal_.Column(), 1);
  EXPECT_EQ(FirstDifference(terminal_, screen.Image(), io_.size, ColorMode::kTrueColor), "")
      << "the content stays";
  EXPECT_EQ(io_.restore, "") << "once handed back there is nothing left to restore";
}

TEST_F(TerminalDisplayTest, RedrawAfterTheTerminalLostEverything) {
  ScreenImage model = FullOfText();
  display_.Show(model);
  Feed();
  terminal_.Resize(25, 80);  // as if a stop and continue had scrambled it
  // The display does not see this change. With autowrap back on, a redraw that did not first turn
  // it off would be reported at column 80.
  terminal_.Feed("\x1b[?25h\x1b[?7h");
  display_.Redraw();
  ASSERT_EQ(io_.writes.size(), 2u);
  EXPECT_NE(io_.writes[1].find("\x1b[2J"), std::string::npos);
  Feed();
  EXPECT_EQ(terminal_.Errors(), std::vector<std::string>{});
  EXPECT_FALSE(terminal_.CursorVisible());
  EXPECT_EQ(FirstDifference(terminal_, model, io_.size, ColorMode::kTrueColor), "");
}

TEST_F(TerminalDisplayTest, AResizeSeenAtShowRedrawsAtTheNewSize) {
  ScreenImage model = FullOfText();
  display_.Show(model);
  io_.size = {12, 40};
  terminal_.Resize(12, 40);
  // Drops the bytes made for 25x80, whose moves would fall outside the 12x40 grid and be recorded
  // as errors.
  fed_ = io_.writes.size();
  model.At(1, 1) = Cell{'!', 0x07};
  display_.Show(model);
  Feed();
  EXPECT_EQ(terminal_.Errors(), std::vector<std::string>{});
  EXPECT_EQ(FirstDifference(terminal_, model, io_.size, ColorMode::kTrueColor), "");
  EXPECT_EQ(io_.restore, "\x1b[0m\x1b[?7h\x1b[H\x1b[?25h");
}

TEST_F(TerminalDisplayTest, FinishWithoutAWriteLeavesTheTerminalAlone) {
  // No Show came first, so no mode was changed and there is nothing to undo.
  display_.Finish();
  EXPECT_TRUE(io_.writes.empty());
}

}  // namespace
}  // namespace tavlo::console
