/*
 * Turns the program's arguments into one upper-cased tail: RawCommandTail joins them, and
 * NormaliseCommandTail trims and cuts such a tail, then hands it to UpperCase.
 */
#include "console/command_line.h"

namespace tavlo::console {

std::string RawCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

std::string NormaliseCommandTail(std::string_view rawTail) {
  std::size_t start = 0;
  while (start < rawTail.size() && rawTail[start] == ' ') ++start;
  // The explicit length 2 keeps the NUL in the search set; taken as a C string, the literal would
  // end after the CR.
  const std::size_t end = rawTail.find_first_of(std::string_view("\r\0", 2), start);
  return UpperCase(
      rawTail.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return upper;
}

}  // namespace tavlo::console
