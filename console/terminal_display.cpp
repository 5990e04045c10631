#include "console/terminal_display.h"

namespace tavlo::console {

TerminalDisplay::TerminalDisplay(TerminalIo& io, ColorMode mode) : io_(io), mode_(mode) {}

void TerminalDisplay::Show(const ScreenImage& image) {
  const TerminalSize size = io_.Size();
  Rendering rendering = Render(shown_, image, size, mode_);
  model_ = image;
  shown_ = std::move(rendering.shown);
  if (!rendering.bytes.empty()) {
    io_.WriteAll(rendering.bytes);
    written_ = true;
  }
  // A cursor move writes nothing, but the restore must follow it.
  if (written_) UpdateRestoreSequence(size);
}

void TerminalDisplay::Redraw() {
  shown_.reset();
  if (model_) Show(*model_);
}

void TerminalDisplay::Finish() {
  if (!written_ || !model_) return;
  io_.WriteAll(RestoreSequence(*model_, io_.Size()));
  // The terminal is handed back: a later restore has nothing to undo, and a
  // later Show starts from scratch.
  written_ = false;
  shown_.reset();
  restore_.clear();
  io_.SetRestoreSequence(restore_);
}

void TerminalDisplay::UpdateRestoreSequence(TerminalSize size) {
  std::string restore = RestoreSequence(*model_, size);
  if (restore == restore_) return;
  restore_ = std::move(restore);
  io_.SetRestoreSequence(restore_);
}

}  // namespace tavlo::console
