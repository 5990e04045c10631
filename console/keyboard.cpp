#include "console/keyboard.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "console/console_timing.h"
#include "console/process_group.h"

namespace tavlo::console {
namespace {

constexpr std::size_t kDiscardSize = 4096;
// Without an edge-triggered watch, how often the busy wait looks for more
// bytes while some wait unread: well inside the Esc timeout.
using timing::kArrivalSampling;

// poll(2) counts whole milliseconds; round up so a short wait is no busy
// loop. No timeout: wait for as long as it takes.
int TimeoutMs(std::optional<KeyClock::duration> timeout) {
  if (!timeout) return -1;
  if (*timeout <= KeyClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
  return static_cast<int>(ms);
}

// The sooner of two timeouts, nothing standing for no timeout.
std::optional<KeyClock::duration> Sooner(std::optional<KeyClock::duration> a,
                                         std::optional<KeyClock::duration> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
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

// How many bytes a read of `fd` would find; nothing when it cannot tell,
// and each caller says what it takes that for.
std::optional<std::size_t> BytesWaiting(int fd) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return std::nullopt;
  return static_cast<std::size_t>(count);
}

int MakeWatch(int keyFd, int eventFd) {
  const int watch = epoll_create1(EPOLL_CLOEXEC);
  if (watch < 0) return -1;
  epoll_event key{};
  key.events = EPOLLIN | EPOLLET;  // once per arrival, not while bytes wait
  key.data.fd = keyFd;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = eventFd;
  if (epoll_ctl(watch, EPOLL_CTL_ADD, keyFd, &key) != 0 ||
      (eventFd >= 0 && epoll_ctl(watch, EPOLL_CTL_ADD, eventFd, &event) != 0)) {
    close(watch);
    return -1;
  }
  return watch;
}

// Redraws on this thread when the terminal asks for it; true when it asked.
// In the background, a process group that has become orphaned, or a
// terminal that is no longer the controlling one, ends the program, as a
// terminal gone would: the shell that could bring it back has exited, the
// kernel tells only a stopped group so, and the terminal is not its own any
// more.
bool ServiceTerminalOrEnd(Terminal& terminal, ProgramEnd& end, const Redraw& redraw) {
  const bool asked = terminal.TakeRedraw(KeyClock::now());
  if (terminal.InBackground() && (terminal.ControlLost() || OwnGroupOrphaned())) end.EndProgram();
  if (!asked) return false;
  if (redraw) redraw();
  return true;
}

}  // namespace

void ArrivalLog::Note(std::size_t waiting, KeyClock::time_point now) {
  while (times_.size() > waiting) times_.pop_front();
  if (times_.empty()) heldBack_ = false;
  while (times_.size() < waiting)
    times_.emplace_back(heldBack_ ? std::nullopt : std::optional(now));
  if (waiting >= kFullInput) {
    heldBack_ = true;
    times_.back().reset();  // what follows it may have been typed at once
  }
}

std::optional<KeyClock::time_point> ArrivalLog::Next() const {
  if (times_.empty()) return std::nullopt;
  return times_.front();
}

std::optional<KeyClock::time_point> ArrivalLog::Take() {
  std::optional<KeyClock::time_point> next = Next();
  if (!times_.empty()) times_.pop_front();
  if (times_.empty()) heldBack_ = false;
  return next;
}

void ArrivalLog::Clear() {
  times_.clear();
  heldBack_ = false;
}

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw)
    : terminal_(terminal),
      end_(end),
      redraw_(std::move(redraw)),
      watchFd_(MakeWatch(terminal.KeyFd(), terminal.EventFd())) {}

TerminalKeyboard::~TerminalKeyboard() {
  if (watchFd_ >= 0) close(watchFd_);
}

std::string TerminalKeyboard::PollKey() {
  std::string key = NextKey();
  Service();  // a resize or continue redraws on this thread
  return key;
}

bool TerminalKeyboard::Service() { return ServiceTerminalOrEnd(terminal_, end_, redraw_); }

std::string TerminalKeyboard::NextKey() {
  for (;;) {
    ReadRestOfSequence();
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
    const Woken woken =
        Wait(Sooner(decoder_.TimeUntilDecision(now), terminal_.TimeUntilCheck(now)));
    if (woken == Woken::kEvent) return {};  // PollKey services it now
    // The settings may have been lost while it slept, and a signal that cut
    // the wait short may have asked for a redraw.
    if (Service()) return {};
    if (woken == Woken::kInput) ReadByte();
  }
}

void TerminalKeyboard::ReadRestOfSequence() {
  while (decoder_.HoldsUnfinishedKey() && InputWaiting()) {
    // A byte seen arriving after the held bytes' timeout is a key of its own.
    const std::optional<KeyClock::time_point> next = arrivals_.Next();
    if (next && decoder_.TimeUntilDecision(*next) == KeyClock::duration::zero()) return;
    if (!ReadByte()) return;
  }
}

bool TerminalKeyboard::ReadByte() {
  // In the background a read would stop the program, and the byte is the shell's.
  if (terminal_.InBackground()) return false;
  const std::optional<char> byte = ReadOneByte(terminal_.KeyFd(), end_);
  if (!byte) return false;
  decoder_.Feed(std::string_view(&*byte, 1), arrivals_.Take());
  return true;
}

bool TerminalKeyboard::InputWaiting() const {
  // The terminal's own descriptor, when it could not be opened again, may
  // block: it is read only when it holds something.
  if (terminal_.KeyFd() != terminal_.InputFd()) return true;
  // Not known: the key descriptor never blocks, so a read finds out.
  const std::optional<std::size_t> waiting = BytesWaiting(terminal_.KeyFd());
  return !waiting || *waiting > 0;
}

TerminalKeyboard::Woken TerminalKeyboard::Wait(std::optional<KeyClock::duration> timeout) {
  pollfd fds[2] = {{terminal_.EventFd(), POLLIN, 0}, {terminal_.KeyFd(), POLLIN, 0}};
  // In the background only an event or the next look wakes it.
  const nfds_t count = terminal_.InBackground() ? 1 : 2;
  const int ready = poll(fds, count, TimeoutMs(timeout));
  if (ready <= 0) return Woken::kNothing;
  if (fds[0].revents & POLLIN) return Woken::kEvent;
  if (fds[1].revents & POLLIN) return Woken::kInput;
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) end_.EndProgram();
  return Woken::kNothing;
}

void TerminalKeyboard::NoteArrivals(KeyClock::time_point now) {
  if (terminal_.InBackground()) {
    arrivals_.Clear();  // what is typed now is the shell's
    return;
  }
  // Not known: taken for none, as after a flush, so that no time is made up.
  arrivals_.Note(BytesWaiting(terminal_.KeyFd()).value_or(0), now);
}

void TerminalKeyboard::AwaitWhileBusy(KeyClock::time_point until) {
  for (KeyClock::time_point now = KeyClock::now(); now < until; now = KeyClock::now()) {
    Service();
    NoteArrivals(now);
    const std::optional<KeyClock::duration> check = terminal_.TimeUntilCheck(now);
    WatchOnce(TimeoutMs(Sooner(until - now, check)));
  }
  Service();
  NoteArrivals(KeyClock::now());
}

void TerminalKeyboard::WatchOnce(int timeoutMs) {
  if (watchFd_ >= 0) {
    epoll_event events[2];
    epoll_wait(watchFd_, events, 2, timeoutMs);
    return;
  }
  // Level-triggered: with bytes already waiting, only a look now and then
  // sees more come. In the background the bytes are the shell's. A terminal
  // that hung up says so at once on every poll: once seen, only the events
  // are watched, and the next read finds the end.
  const bool background = terminal_.InBackground();
  // Not known: taken for none, so that the key descriptor is polled as well.
  const bool bytesWaiting = !background && BytesWaiting(terminal_.KeyFd()).value_or(0) > 0;
  if (bytesWaiting) timeoutMs = std::min<int>(timeoutMs, kArrivalSampling.count());
  pollfd fds[2] = {{terminal_.EventFd(), POLLIN, 0}, {terminal_.KeyFd(), POLLIN, 0}};
  poll(fds, bytesWaiting || background || keysHungUp_ ? 1 : 2, timeoutMs);
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) keysHungUp_ = true;
}

void TerminalKeyboard::DiscardTypeAhead() {
  decoder_.Clear();
  arrivals_.Clear();
  tcflush(terminal_.InputFd(), TCIFLUSH);
  // What arrived between the flush and now goes as well.
  pollfd input{terminal_.KeyFd(), POLLIN, 0};
  char bytes[kDiscardSize];
  while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) &&
         read(terminal_.KeyFd(), bytes, sizeof bytes) > 0) {
  }
}

StreamKeyboard::StreamKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw)
    : terminal_(terminal), end_(end), redraw_(std::move(redraw)) {}

void StreamKeyboard::Service() { ServiceTerminalOrEnd(terminal_, end_, redraw_); }

bool StreamKeyboard::Wait(bool input, std::optional<KeyClock::duration> timeout) {
  timeout = Sooner(timeout, terminal_.TimeUntilCheck(KeyClock::now()));
  // Only a wait for a key looks at the input: a pipe whose writer has gone
  // reports its end at once on every poll, and while busy that would spin.
  // The next read finds the end.
  pollfd fds[2] = {{input ? terminal_.InputFd() : -1, POLLIN, 0}, {terminal_.EventFd(), POLLIN, 0}};
  const int ready = poll(fds, 2, TimeoutMs(timeout));
  Service();
  return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

std::string StreamKeyboard::PollKey() {
  // Waited for first, as the input may block; one byte per read: what
  // follows stays in the input for whatever reads it next.
  for (;;) {
    if (!Wait(true, std::nullopt)) continue;
    if (const std::optional<char> byte = ReadOneByte(terminal_.InputFd(), end_))
      return std::string(1, *byte);
  }
}

void StreamKeyboard::AwaitWhileBusy(KeyClock::time_point until) {
  for (KeyClock::time_point now = KeyClock::now(); now < until; now = KeyClock::now())
    Wait(false, until - now);
}

std::unique_ptr<KeySource> MakeKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw) {
  if (terminal.IsKeyboard())
    return std::make_unique<TerminalKeyboard>(terminal, end, std::move(redraw));
  return std::make_unique<StreamKeyboard>(terminal, end, std::move(redraw));
}

}  // namespace tavlo::console
