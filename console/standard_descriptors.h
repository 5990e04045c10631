#pragma once
// The standard descriptors the program was started with.

namespace tavlo::console {

// Which of the standard descriptors were closed at the start.
struct ClosedAtStart {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on any of standard input, output and error that is closed,
// so that no descriptor the program opens later can take their place (a
// closed input is then an empty one), and says which were. Call it before
// anything else opens a descriptor.
ClosedAtStart OpenMissingStandardDescriptors();

}  // namespace tavlo::console
