#include "console/renderer.h"

#include <algorithm>
#include <string_view>

namespace tavlo::console {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kModes = "\x1b[?25l\x1b[?7l";  // cursor hidden, autowrap off
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr int kUnknown = 0;
constexpr int kUnknownAttribute = -1;

bool IsBlank(const Cell& cell) { return cell.ch == ' '; }

// Only printable ASCII reaches the terminal; a control byte would move the
// cursor behind the renderer's back.
char Shown(std::uint8_t ch) { return ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?'; }

std::string CursorPosition(int row, int column) {
  std::string sequence(kCsi);
  if (row != 1 || column != 1) sequence += std::to_string(row);
  if (column != 1) sequence += ';' + std::to_string(column);
  sequence += 'H';
  return sequence;
}

// The SGR that turns the attribute in effect into `to`; empty when nothing
// visible changes.
std::string AttributeChange(int from, int to, ColorMode mode) {
  std::string parameters;
  const auto add = [&](std::string_view parameter) {
    if (parameter.empty()) return;
    if (!parameters.empty()) parameters += ';';
    parameters += parameter;
  };
  const bool known = from != kUnknownAttribute;
  if (!known) add("0");  // whatever the shell left on (bold, underline, ...) goes
  if (!known || ForegroundOf(from) != ForegroundOf(to)) {
    add(ColorParameters(ForegroundOf(to), mode, ColorLayer::kForeground));
  }
  if (!known || BackgroundOf(from) != BackgroundOf(to)) {
    add(ColorParameters(BackgroundOf(to), mode, ColorLayer::kBackground));
  }
  if (known ? Blinks(from) != Blinks(to) : Blinks(to)) add(Blinks(to) ? "5" : "25");
  if (parameters.empty()) return parameters;
  return std::string(kCsi) + parameters + 'm';
}

// Whether two cells look alike on the terminal: the same character and
// attribute, or both blank on the same background (the foreground and the
// blink of a blank cannot be seen). Kept out of line: inlined into the row
// loops, it made each screen operation some 15% slower (render_bench).
[[gnu::noinline]] bool LooksSame(const Cell& a, const Cell& b) {
  if (IsBlank(a) && IsBlank(b)) return BackgroundOf(a.attr) == BackgroundOf(b.attr);
  return a == b;
}

// Builds the bytes of one rendering and follows the terminal's cursor and
// SGR as they are written.
class Writer {
 public:
  Writer(TerminalSize size, ColorMode mode, int row, int column, int attribute)
      : size_(size), mode_(mode), row_(row), column_(column), attribute_(attribute) {}

  // The same terminal state with nothing written yet: a trial continuation.
  Writer Fork() const { return Writer(size_, mode_, row_, column_, attribute_); }
  void Join(const Writer& continuation) {
    bytes_ += continuation.bytes_;
    row_ = continuation.row_;
    column_ = continuation.column_;
    attribute_ = continuation.attribute_;
  }

  const std::string& Bytes() const { return bytes_; }
  std::string TakeBytes() { return std::move(bytes_); }
  int Row() const { return row_; }
  int Column() const { return column_; }
  int Attribute() const { return attribute_; }
  ColorMode Mode() const { return mode_; }

  void Append(std::string_view bytes) { bytes_ += bytes; }

  void EraseDisplay() { bytes_ += kEraseDisplay; }
  void EraseLine() { bytes_ += kEraseLine; }

  // Draws one model cell, reaching it by the cheapest way from where the
  // cursor stands: rewriting the cells in between when they are few and
  // need no colour change, otherwise a cursor move.
  void DrawCell(const ScreenImage& model, int row, int column) {
    if (row_ == row && column_ != kUnknown && column_ < column) {
      const std::string move = CursorMove(row, column);
      const auto gap = static_cast<std::size_t>(column - column_);
      if (gap < move.size() && GapWritable(model, row, column)) {
        while (column_ < column) Put(model.At(row, column_).ch);
      } else {
        MoveTo(row, column);
      }
    } else {
      MoveTo(row, column);
    }
    const Cell& cell = model.At(row, column);
    if (IsBlank(cell)) {
      MatchBackground(cell);
    } else {
      SetAttribute(cell.attr);
    }
    Put(cell.ch);
  }

  void MoveTo(int row, int column) {
    bytes_ += CursorMove(row, column);
    row_ = row;
    column_ = column;
  }

  void SetAttribute(int attribute) {
    bytes_ += AttributeChange(attribute_, attribute, mode_);
    attribute_ = attribute;
  }

  // A blank needs only its background; the foreground in effect can stay.
  void MatchBackground(const Cell& blank) {
    if (attribute_ == kUnknownAttribute) {
      SetAttribute(blank.attr);
    } else if (BackgroundOf(attribute_) != BackgroundOf(blank.attr)) {
      SetAttribute(WithBackgroundOf(attribute_, blank.attr));
    }
  }

 private:
  std::string CursorMove(int row, int column) const {
    if (row_ == row && column_ == column) return {};
    std::string best = CursorPosition(row, column);
    if (row_ == row && column_ != kUnknown) {
      if (column == 1) {
        best = "\r";
      } else if (column > column_) {
        const int distance = column - column_;
        std::string forward(kCsi);
        if (distance != 1) forward += std::to_string(distance);
        forward += 'C';
        if (forward.size() < best.size()) best = std::move(forward);
      }
    }
    return best;
  }

  // The cells from the cursor up to `column` look right when written in the
  // SGR in effect.
  bool GapWritable(const ScreenImage& model, int row, int column) const {
    if (attribute_ == kUnknownAttribute) return false;
    for (int c = column_; c < column; ++c) {
      const Cell& cell = model.At(row, c);
      const bool sameLook = cell.attr == attribute_ ||
                            (IsBlank(cell) && BackgroundOf(cell.attr) == BackgroundOf(attribute_));
      if (!sameLook) return false;
    }
    return true;
  }

  void Put(std::uint8_t ch) {
    bytes_ += Shown(ch);
    ++column_;
    // With autowrap off the cursor sticks in the last column; where exactly
    // differs between terminals, so the next move is a full one.
    if (column_ > size_.columns) {
      row_ = kUnknown;
      column_ = kUnknown;
    }
  }

  TerminalSize size_;
  ColorMode mode_;
  std::string bytes_;
  int row_;
  int column_;
  int attribute_;
};

// The first column from which the rest of the model's visible row is blank
// on one background; past the row when its last cell is not blank.
int BlankTailStart(const ScreenImage& model, int row, int visibleColumns) {
  const Cell& last = model.At(row, visibleColumns);
  if (!IsBlank(last)) return visibleColumns + 1;
  int start = visibleColumns;
  while (start > 1 && LooksSame(model.At(row, start - 1), last)) --start;
  return start;
}

// Draws the cells of one row that look different from `shown`. Where the
// rest of the row is blank, erasing to its end replaces the remaining cells
// when that is shorter.
void DrawRow(Writer& writer, const ScreenImage& shown, const ScreenImage& model, int row,
             int visibleColumns) {
  // Most rows are untouched by an operation: a plain compare skips them.
  const Cell* shownRow = &shown.At(row, 1);
  const Cell* modelRow = &model.At(row, 1);
  if (std::equal(shownRow, shownRow + visibleColumns, modelRow)) return;
  const int tail = BlankTailStart(model, row, visibleColumns);
  const bool tailErasable =
      ErasesShowBackground(writer.Mode(), BackgroundOf(model.At(row, visibleColumns).attr));
  for (int column = 1; column <= visibleColumns; ++column) {
    if (LooksSame(shown.At(row, column), model.At(row, column))) continue;
    if (column >= tail && tailErasable) {
      Writer cells = writer.Fork();
      for (int c = column; c <= visibleColumns; ++c) {
        if (!LooksSame(shown.At(row, c), model.At(row, c))) cells.DrawCell(model, row, c);
      }
      Writer erase = writer.Fork();
      erase.MoveTo(row, column);
      erase.MatchBackground(model.At(row, column));
      erase.EraseLine();
      writer.Join(erase.Bytes().size() < cells.Bytes().size() ? erase : cells);
      return;
    }
    writer.DrawCell(model, row, column);
  }
}

void DrawChanges(Writer& writer, const ScreenImage& shown, const ScreenImage& model,
                 int visibleRows, int visibleColumns) {
  for (int row = 1; row <= visibleRows; ++row) DrawRow(writer, shown, model, row, visibleColumns);
}

// The background most of the visible blank cells have, as a blank cell;
// only a background that an erase shows counts.
Cell CommonBlank(const ScreenImage& model, int visibleRows, int visibleColumns, ColorMode mode) {
  std::array<int, 256> attributeCount{};
  std::array<int, 8> backgroundCount{};
  for (int row = 1; row <= visibleRows; ++row) {
    for (int column = 1; column <= visibleColumns; ++column) {
      const Cell& cell = model.At(row, column);
      if (!IsBlank(cell) || !ErasesShowBackground(mode, BackgroundOf(cell.attr))) continue;
      ++attributeCount[cell.attr];
      ++backgroundCount[static_cast<std::size_t>(BackgroundOf(cell.attr))];
    }
  }
  const auto background = static_cast<int>(
      std::max_element(backgroundCount.begin(), backgroundCount.end()) - backgroundCount.begin());
  int best = PackAttribute(0, background);
  for (int attribute = 0; attribute < 256; ++attribute) {
    if (BackgroundOf(attribute) == background && attributeCount[attribute] > attributeCount[best]) {
      best = attribute;
    }
  }
  return Cell{' ', static_cast<std::uint8_t>(best)};
}

// Erases the terminal in the commonest blank and draws everything else.
void ClearAndDraw(Writer& writer, const ScreenImage& model, int visibleRows, int visibleColumns) {
  const Cell blank = CommonBlank(model, visibleRows, visibleColumns, writer.Mode());
  writer.MatchBackground(blank);
  writer.EraseDisplay();
  ScreenImage cleared = model;
  std::fill(cleared.cells.begin(), cleared.cells.end(), blank);
  DrawChanges(writer, cleared, model, visibleRows, visibleColumns);
}

std::size_t NonBlankCells(const ScreenImage& model, int visibleRows, int visibleColumns) {
  std::size_t count = 0;
  for (int row = 1; row <= visibleRows; ++row) {
    for (int column = 1; column <= visibleColumns; ++column) {
      if (!IsBlank(model.At(row, column))) ++count;
    }
  }
  return count;
}

bool SameLayout(const TerminalState& shown, const ScreenImage& model, TerminalSize size) {
  return shown.size.rows == size.rows && shown.size.columns == size.columns &&
         shown.image.rows == model.rows && shown.image.columns == model.columns &&
         shown.image.cells.size() == model.cells.size();
}

}  // namespace

Rendering Render(const std::optional<TerminalState>& shown, const ScreenImage& model,
                 TerminalSize size, ColorMode mode) {
  const int visibleRows = std::clamp(size.rows, 0, model.rows);
  const int visibleColumns = std::clamp(size.columns, 0, model.columns);
  const bool hasCells = visibleRows > 0 && visibleColumns > 0;

  Writer writer(size, mode, kUnknown, kUnknown, kUnknownAttribute);
  if (!shown || !SameLayout(*shown, model, size)) {
    writer.Append(kModes);
    if (hasCells) ClearAndDraw(writer, model, visibleRows, visibleColumns);
  } else {
    writer = Writer(size, mode, shown->cursorRow, shown->cursorColumn, shown->attribute);
    if (hasCells) {
      Writer changes = writer.Fork();
      DrawChanges(changes, shown->image, model, visibleRows, visibleColumns);
      // Clearing costs at least the erase and one byte for every cell that
      // is not blank; only a larger change is worth trying it.
      const std::size_t clearAtLeast =
          kEraseDisplay.size() + NonBlankCells(model, visibleRows, visibleColumns);
      Writer cleared = writer.Fork();
      if (changes.Bytes().size() > clearAtLeast) {
        ClearAndDraw(cleared, model, visibleRows, visibleColumns);
      }
      const bool clearIsShorter =
          !cleared.Bytes().empty() && cleared.Bytes().size() < changes.Bytes().size();
      writer.Join(clearIsShorter ? cleared : changes);
    }
  }
  Rendering rendering;
  rendering.shown = TerminalState{model, size, writer.Row(), writer.Column(), writer.Attribute()};
  rendering.bytes = writer.TakeBytes();
  return rendering;
}

std::string RestoreSequence(const ScreenImage& model, TerminalSize size) {
  const int row = std::clamp(model.cursorRow, 1, std::max(1, std::min(model.rows, size.rows)));
  const int column =
      std::clamp(model.cursorColumn, 1, std::max(1, std::min(model.columns, size.columns)));
  return "\x1b[0m\x1b[?7h" + CursorPosition(row, column) + "\x1b[?25h";
}

}  // namespace tavlo::console
