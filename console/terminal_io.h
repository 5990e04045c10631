#pragma once
#include <string_view>

namespace tavlo::console {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// What the terminal display needs of the real terminal: a way to write,
// its size, and where to leave the bytes that put the display back in
// order (attributes reset, cursor placed and shown) on any way out,
// signals and crashes included.
class TerminalIo {
 public:
  virtual ~TerminalIo() = default;
  virtual void WriteAll(std::string_view bytes) = 0;
  virtual TerminalSize Size() const = 0;
  virtual void SetRestoreSequence(std::string_view bytes) = 0;
};

}  // namespace tavlo::console
