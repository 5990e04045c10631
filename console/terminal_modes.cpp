#include "console/terminal_modes.h"

#include <cstring>

namespace tavlo::console {
namespace {

// Output processing that would change the bytes the display sends: lower
// case shown as upper (OLCUC), CR taken for a new line (OCRNL), CR dropped
// in the first column (ONOCR), a new line taken for CR as well (ONLRET),
// tabs expanded, fill characters and delays. NL to CR NL stays as found:
// the display writes CR and LF itself, so it changes nothing we send, and
// whatever else reaches the terminal stays readable.
constexpr tcflag_t kManglingOutput =
    OLCUC | OCRNL | ONOCR | ONLRET | OFILL | OFDEL | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY;

}  // namespace

termios RawSettings(const termios& found) {
  termios raw = found;
  // No signal keys (Ctrl+C, Ctrl+Z and Ctrl+\ arrive as 3, 26 and 28), no
  // line editing or echo, no Ctrl+V literal-next.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  // No flow control (Ctrl+S and Ctrl+Q are keys), Enter stays CR, all eight
  // bits kept. A break (the line's Ctrl+Break) is neither an interrupt nor
  // the NUL byte it would otherwise read as: it is consumed without a trace.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_iflag |= IGNBRK;
  // Output processing stays on, but without what would change our bytes.
  raw.c_oflag &= ~kManglingOutput;
  // Reads return once one byte is there; the keyboard reads without
  // blocking, so 0 means end of file.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

termios NoEchoSettings(const termios& found) {
  termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_oflag &= ~kManglingOutput;
  return quiet;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tavlo::console
