#include "console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tavlo::console {
namespace {

constexpr std::size_t kReadSize = 4096;

// poll(2) counts whole milliseconds; round up so a short wait is no busy loop.
int TimeoutMs(KeyClock::duration timeout) {
  if (timeout <= KeyClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<int>(ms);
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
  const KeyClock::time_point deadline = KeyClock::now() + kEmptyPollWait;
  // Held bytes may be the start of a sequence whose rest is already in the
  // input: read it before the decoder's timeout can split them. With nothing
  // held the wait below reads, which keeps an empty poll to one system call.
  if (!decoder_.Empty()) WaitAndRead(KeyClock::duration::zero());
  for (;;) {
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
    KeyClock::duration wait = deadline - now;
    if (wait <= KeyClock::duration::zero()) return {};
    // An Esc waiting for its timeout is decided within this poll if it can be.
    if (const auto decision = decoder_.TimeUntilDecision(now); decision && *decision < wait)
      wait = *decision;
    // A redraw event ends the wait early so that ServiceEvents runs it now.
    if (WaitAndRead(wait) == Woken::kEvent) return {};
  }
}

TerminalKeyboard::Woken TerminalKeyboard::WaitAndRead(KeyClock::duration timeout) {
  pollfd fds[2] = {{terminal_.InputFd(), POLLIN, 0}, {terminal_.EventFd(), POLLIN, 0}};
  const int ready = poll(fds, terminal_.EventFd() >= 0 ? 2 : 1, TimeoutMs(timeout));
  if (ready <= 0) return Woken::kTimeout;  // or EINTR: the caller looks again
  const short input = fds[0].revents;
  if (input & POLLIN) {
    char bytes[kReadSize];
    const ssize_t got = read(terminal_.InputFd(), bytes, sizeof bytes);
    if (got > 0) {
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
      return Woken::kInput;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) end_.EndProgram();
    return Woken::kTimeout;
  }
  if (input & (POLLHUP | POLLERR | POLLNVAL)) end_.EndProgram();
  return (fds[1].revents & POLLIN) ? Woken::kEvent : Woken::kTimeout;
}

void TerminalKeyboard::DiscardTypeAhead() {
  decoder_.Clear();
  tcflush(terminal_.InputFd(), TCIFLUSH);
  // What arrived between the flush and now goes as well.
  pollfd input{terminal_.InputFd(), POLLIN, 0};
  char bytes[kReadSize];
  while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) &&
         read(terminal_.InputFd(), bytes, sizeof bytes) > 0) {
  }
}

StreamKeyboard::StreamKeyboard(int inputFd, ProgramEnd& end) : inputFd_(inputFd), end_(end) {}

std::string StreamKeyboard::PollKey() {
  // One byte per read: what follows stays in the input for whatever reads it next.
  for (;;) {
    char byte = 0;
    const ssize_t got = read(inputFd_, &byte, 1);
    if (got == 1) return std::string(1, byte);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd input{inputFd_, POLLIN, 0};
      poll(&input, 1, -1);
      continue;
    }
    end_.EndProgram();
  }
}

std::unique_ptr<KeySource> MakeKeyboard(Terminal& terminal, ProgramEnd& end) {
  if (terminal.IsKeyboard()) return std::make_unique<TerminalKeyboard>(terminal, end);
  return std::make_unique<StreamKeyboard>(terminal.InputFd(), end);
}

}  // namespace tavlo::console
