/*
 * Builds the texts that are printed in place of a game when the command line asks about the
 * program itself. AboutProgramText compares the arguments exactly and returns one finished string,
 * or nullopt as the signal to play; it writes nothing, so output and exit status stay with the
 * caller. HelpText copies the fixed usage text and appends the build's addresses, while the
 * version text is put together in place.
 */
#include "console/about.h"

namespace tavlo::console {

namespace {

// Laid out as help2man reads it: usage lines, a description, then sections
// whose headings end with a colon and whose entries are indented.
constexpr std::string_view kHelpText =
    "Usage: tavlo [NOSOUND]\n"
    "  or:  tavlo --help\n"
    "  or:  tavlo --version\n"
    "A sequence-memory game for the colour text terminal. Four numbered pads each\n"
    "have a colour and a note; every round the game plays a sequence one pad\n"
    "longer, and you repeat it with the keys 1 to 4. The first wrong key ends\n"
    "the game. Needs a colour terminal of at least 80 columns and 24 rows.\n"
    "\n"
    "  NOSOUND        play in silence, every note a rest (in any letter case, and\n"
    "                 the only word after the program's name)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "Any other command line plays with sound.\n"
    "\n"
    "Keys:\n"
    "  any key        at the title: begin the first game\n"
    "  1 2 3 4        in your turn: press that pad (on layouts whose digits need\n"
    "                 Shift, use the keypad with Num Lock on, or Shift)\n"
    "  Esc            in your turn: end the program at once\n"
    "  Y, N           at \"Play again?\": start a new game, or end the program\n"
    "\n"
    "Standard input:\n"
    "  a terminal     the keyboard\n"
    "  anything else  stream mode: every byte read counts as one key press, and\n"
    "                 the end of the input ends the program\n"
    "\n"
    "Exit status:\n"
    "  0              however the game ends\n"
    "  1              this text could not be written, or the terminal cannot\n"
    "                 move the cursor\n"
    "\n"
    "The sound goes to ALSA's default device; ALSA_CARD chooses another card.\n"
    "See tavlo(6) for more.\n";

std::string HelpText(const ProgramIdentity& program) {
  std::string text(kHelpText);
  // An empty address drops its whole line, so no label stands without a value. The std::string
  // copies are needed because + does not join a string literal to a string_view.
  if (!program.bugAddress.empty()) {
    text += "Report bugs to: " + std::string(program.bugAddress) + "\n";
  }
  if (!program.homepage.empty()) {
    text += "Home page: <" + std::string(program.homepage) + ">\n";
  }
  return text;
}

}  // namespace

std::optional<std::string> AboutProgramText(const std::vector<std::string>& arguments,
                                            const ProgramIdentity& program) {
  // Checked before arguments[0] is read, so an empty list is never indexed. "--help NOSOUND" is
  // two arguments and gives nullopt too.
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help") return HelpText(program);
  if (arguments[0] == "--version") {
    // Only the version varies: with version "1.2" the first line reads "tavlo 1.2". The adjacent
    // literals after it form a single operand.
    return "tavlo " + std::string(program.version) +
           "\n"
           "Copyright (c) 2026 The TAVLO authors\n"
           "Licence MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
  }
  return std::nullopt;
}

}  // namespace tavlo::console
