#pragma once
#include <optional>
#include <string>

#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_io.h"

namespace tavlo::console {

// The text screen on a real terminal: every Show sends the cells that
// changed in one write, and keeps the terminal's restore sequence in step
// with the screen's cursor, so that any way out leaves the terminal usable.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(TerminalIo& io, ColorMode mode);

  void Show(const ScreenImage& image) override;
  // Forgets what the terminal shows and draws the whole visible screen again:
  // after a resize, or after the program was stopped and continued.
  void Redraw();
  // The screen's end step: colours reset, cursor placed at the screen's
  // cursor and shown. The content stays on the terminal.
  void Finish();

 private:
  void UpdateRestoreSequence(TerminalSize size);

  TerminalIo& io_;
  ColorMode mode_;
  std::optional<ScreenImage> model_;
  std::optional<TerminalState> shown_;
  bool written_ = false;  // the terminal was changed and needs restoring
  std::string restore_;
};

}  // namespace tavlo::console
