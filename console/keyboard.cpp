#include "console/keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tavlo::console {
namespace {

constexpr std::size_t kDiscardSize = 4096;

// poll(2) counts whole milliseconds; round up so a short wait is no busy
// loop. No timeout: wait for as long as it takes.
int TimeoutMs(std::optional<KeyClock::duration> timeout) {
  if (!timeout) return -1;
  if (*timeout <= KeyClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
  return static_cast<int>(ms);
}

// One byte from `fd` without waiting for it; nothing when none is there.
// End of file, or an error (the terminal is gone), ends the program.
std::optional<char> ReadOneByte(int fd, ProgramEnd& end) {
  for (;;) {
    char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    end.EndProgram();
  }
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, ProgramEnd& end)
    : terminal_(terminal), end_(end) {}

std::string TerminalKeyboard::PollKey() {
  std::string key = NextKey();
  terminal_.ServiceEvents();  // a resize or continue redraws on this thread
  return key;
}

std::string TerminalKeyboard::NextKey() {
  for (;;) {
    // Held bytes may be the start of a sequence whose rest is already in
    // the input: it is read before the decoder's timeout can split them.
    while (decoder_.HoldsUnfinishedKey() && InputWaiting() && ReadByte()) {
    }
    const KeyClock::time_point now = KeyClock::now();
    KeyEvent event = decoder_.NextKey(now);
    switch (event.kind) {
      case KeyEventKind::kKey:
        return std::move(event.key);
      case KeyEventKind::kIgnored:
        return {};  // an unlisted key ends this poll empty
      case KeyEventKind::kReport:
        continue;  // not a key: look further
      case KeyEventKind::kNone:
        break;
    }
    switch (Wait(decoder_.TimeUntilDecision(now))) {
      case Woken::kEvent:
        return {};  // ServiceEvents runs the redraw now
      case Woken::kInput:
        ReadByte();
        break;
      case Woken::kTimeout:
        break;
    }
  }
}

bool TerminalKeyboard::ReadByte() {
  const std::optional<char> byte = ReadOneByte(terminal_.KeyFd(), end_);
  if (byte) decoder_.Feed(std::string_view(&*byte, 1));
  return byte.has_value();
}

bool TerminalKeyboard::InputWaiting() const {
  // The terminal's own descriptor, when it could not be opened again, may
  // block: it is read only when it holds something.
  if (terminal_.KeyFd() != terminal_.InputFd()) return true;
  int count = 0;
  return ioctl(terminal_.KeyFd(), FIONREAD, &count) != 0 || count > 0;
}

TerminalKeyboard::Woken TerminalKeyboard::Wait(std::optional<KeyClock::duration> timeout) {
  pollfd fds[2] = {{terminal_.KeyFd(), POLLIN, 0}, {terminal_.EventFd(), POLLIN, 0}};
  const int ready = poll(fds, terminal_.EventFd() >= 0 ? 2 : 1, TimeoutMs(timeout));
  if (ready <= 0) return Woken::kTimeout;  // or EINTR: the caller looks again
  if (fds[1].revents & POLLIN) return Woken::kEvent;
  if (fds[0].revents & POLLIN) return Woken::kInput;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) end_.EndProgram();
  return Woken::kTimeout;
}

void TerminalKeyboard::DiscardTypeAhead() {
  decoder_.Clear();
  tcflush(terminal_.InputFd(), TCIFLUSH);
  // What arrived between the flush and now goes as well.
  pollfd input{terminal_.KeyFd(), POLLIN, 0};
  char bytes[kDiscardSize];
  while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) &&
         read(terminal_.KeyFd(), bytes, sizeof bytes) > 0) {
  }
}

StreamKeyboard::StreamKeyboard(int inputFd, ProgramEnd& end) : inputFd_(inputFd), end_(end) {}

std::string StreamKeyboard::PollKey() {
  // One byte per read: what follows stays in the input for whatever reads it next.
  for (;;) {
    if (const std::optional<char> byte = ReadOneByte(inputFd_, end_)) return std::string(1, *byte);
    pollfd input{inputFd_, POLLIN, 0};
    poll(&input, 1, -1);
  }
}

std::unique_ptr<KeySource> MakeKeyboard(Terminal& terminal, ProgramEnd& end) {
  if (terminal.IsKeyboard()) return std::make_unique<TerminalKeyboard>(terminal, end);
  return std::make_unique<StreamKeyboard>(terminal.InputFd(), end);
}

}  // namespace tavlo::console
