#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::console {

// The raw command tail: the arguments after the program's name joined by
// single blanks.
std::string RawCommandTail(const std::vector<std::string>& arguments);

// Normalises a raw command tail: leading blanks skipped, cut at the first
// CR or NUL, a-z upper-cased, everything else (trailing blanks too) kept.
std::string NormaliseCommandTail(std::string_view rawTail);

// a-z to A-Z; every other byte unchanged.
std::string UpperCase(std::string_view text);

// The command line as the game sees it.
class CommandLine {
 public:
  explicit CommandLine(std::string rawTail) : rawTail_(std::move(rawTail)) {}
  std::string CommandTail() const { return NormaliseCommandTail(rawTail_); }

 private:
  std::string rawTail_;
};

}  // namespace tavlo::console
