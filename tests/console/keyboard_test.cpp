// This program defines poll(2) itself, to count the polls of a descriptor:
// the fortified header's inline one would stand in the way.
#undef _FORTIFY_SOURCE
#include "console/keyboard.h"

#include "tests/support/fakes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The descriptor whose polls are counted (-1: none), and how many there were.
std::atomic<int> countedFd{-1};
std::atomic<int> countedPolls{0};

int CountingPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  for (nfds_t i = 0; i < count; ++i)
    if (fds[i].fd >= 0 && fds[i].fd == countedFd.load()) ++countedPolls;
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  return real(fds, count, timeoutMs);
}

}  // namespace

// Every poll of the program passes here: the code under test, when built
// fortified, calls the checking variant where the array's use is not known
// when compiling.
extern "C" int poll(pollfd* fds, nfds_t nfds, int timeout) {
  return CountingPoll(fds, nfds, timeout);
}
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's name
extern "C" int __poll_chk(pollfd* fds, nfds_t nfds, int timeout, std::size_t) {
  return CountingPoll(fds, nfds, timeout);
}

namespace tavlo::console {
namespace {

using support::ProgramEnded;
using ThrowingEnd = support::ThrowingEnd;

// A short write fails too. The assertion returns from this helper only, so the calling test runs
// on after a failure.
void WriteBytes(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the fd holds after waiting up to the timeout for the first byte.
std::string ReadWaiting(int fd, int timeoutMs) {
  std::string bytes;
  pollfd in{fd, POLLIN, 0};
  // Once something has arrived the wait shrinks to 20 ms, so bytes coming in pieces are gathered
  // until a short silence. When nothing is expected, the whole timeout is spent.
  while (poll(&in, 1, bytes.empty() ? timeoutMs : 20) > 0 && (in.revents & POLLIN)) {
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The keyboard the game makes for an input that is no terminal (a pipe, as
// in `printf x | tavlo`), here with the screen on no terminal either.
struct PipedKeyboard {
  PipedKeyboard(int inputFd, ProgramEnd& end)
      : terminal(inputFd, screen.fd), keyboard(terminal, end, {}) {}
  struct NullOutput {
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~NullOutput() { close(fd); }
  } screen;
  Terminal terminal;
  StreamKeyboard keyboard;
};

TEST(StreamKeyboard, EveryByteIsOneKeyThenTheEndEndsTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WriteBytes(fds[1], std::string("x1\r\n\x1b[A\0", 8));
  close(fds[1]);
  ThrowingEnd end;
  PipedKeyboard piped(fds[0], end);
  StreamKeyboard& keyboard = piped.keyboard;
  const std::vector<std::string> expected = {"x",    "1", "\r", "\n",
                                             "\x1b", "[", "A",  std::string(1, '\0')};
  for (const std::string& key : expected) EXPECT_EQ(keyboard.PollKey(), key);
  EXPECT_EQ(end.ends, 0);
  EXPECT_THROW(keyboard.PollKey(), ProgramEnded);
  EXPECT_EQ(end.ends, 1);
  close(fds[0]);
}

// How often `fd` was polled while `run` ran.
int PollsOf(int fd, const std::function<void()>& run) {
  countedPolls = 0;
  countedFd = fd;
  run();
  countedFd = -1;
  return countedPolls.load();
}

// A busy wait of a few milliseconds, as while a note sounds.
void BusyFor(KeySource& keyboard, std::chrono::milliseconds time) {
  keyboard.AwaitWhileBusy(KeyClock::now() + time);
}

TEST(StreamKeyboard, AnEndedInputIsNotPolledWhileBusyAndEndsAtTheNextRead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WriteBytes(fds[1], "x");
  close(fds[1]);  // as `printf x | tavlo` leaves it: every poll says so at once
  ThrowingEnd end;
  PipedKeyboard piped(fds[0], end);
  StreamKeyboard& keyboard = piped.keyboard;
  EXPECT_LE(PollsOf(fds[0], [&] { BusyFor(keyboard, std::chrono::milliseconds(30)); }), 1);
  EXPECT_EQ(keyboard.PollKey(), "x");
  EXPECT_THROW(keyboard.PollKey(), ProgramEnded);
  close(fds[0]);
}

TEST(StreamKeyboard, LeavesTheBytesAfterTheKeyInTheInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WriteBytes(fds[1], "abc");
  ThrowingEnd end;
  PipedKeyboard piped(fds[0], end);
  StreamKeyboard& keyboard = piped.keyboard;
  EXPECT_EQ(keyboard.PollKey(), "a");
  keyboard.DiscardTypeAhead();
  EXPECT_EQ(ReadWaiting(fds[0], 100), "bc");
  close(fds[0]);
  close(fds[1]);
}

// What the log gives for the next `count` bytes read.
std::vector<std::optional<KeyClock::time_point>> TakeTimes(ArrivalLog& log, std::size_t count) {
  std::vector<std::optional<KeyClock::time_point>> times;
  for (std::size_t i = 0; i < count; ++i) times.push_back(log.Take());
  return times;
}

constexpr std::size_t kFull = ArrivalLog::kFullInput;

TEST(ArrivalLog, BytesSeenComingLaterArriveLater) {
  ArrivalLog log;
  const KeyClock::time_point typed = KeyClock::now();
  log.Note(2, typed);
  log.Note(3, typed + std::chrono::milliseconds(400));
  log.Note(3, typed + std::chrono::seconds(1));  // nothing new came
  EXPECT_EQ(TakeTimes(log, 4),
            (std::vector<std::optional<KeyClock::time_point>>{
                typed, typed, typed + std::chrono::milliseconds(400), std::nullopt}));
  log.Note(2, typed);
  log.Note(1, typed);  // a flush took the oldest
  EXPECT_EQ(log.Next(), typed);
}

// A paste fills the terminal: the last byte it holds is followed by what
// was held back, at no known time, and the bytes let in as the program
// reads were typed at no known time either; both count as read.
TEST(ArrivalLog, AFullTerminalHoldsBackBytesOfUnknownArrival) {
  ArrivalLog log;
  const KeyClock::time_point filled = KeyClock::now();
  const KeyClock::time_point later = filled + std::chrono::seconds(1);
  log.Note(kFull, filled);
  ASSERT_EQ(log.Take(), filled);  // one read lets one byte in
  log.Note(kFull, later);
  const std::vector<std::optional<KeyClock::time_point>> times = TakeTimes(log, kFull);
  EXPECT_EQ(times[kFull - 3], filled);
  EXPECT_EQ(times[kFull - 2], std::nullopt) << "the last held before the read";
  EXPECT_EQ(times[kFull - 1], std::nullopt) << "let in by the read";

  // Once every byte held back is read, what comes next is seen coming.
  log.Note(1, later);
  EXPECT_EQ(log.Take(), later);
}

// A real pseudo-terminal with the Terminal on its slave side; the test
// types on the master side.
class PtyKeyboard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void TearDown() override {
    keyboard_.reset();
    terminal_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void Start() {
    terminal_ = std::make_unique<Terminal>(slave_, slave_);
    keyboard_ = MakeKeyboard(*terminal_, end_, [this] { Redrawn(); });
  }
  // As with no descriptor to spare for the edge-triggered watch: the busy
  // wait then polls the terminal itself.
  void StartWithoutWatch() {
    terminal_ = std::make_unique<Terminal>(slave_, slave_);
    rlimit found{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &found), 0);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = found;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    keyboard_ = MakeKeyboard(*terminal_, end_, [this] { Redrawn(); });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &found), 0);
  }
  void Redrawn() {
    ++redraws_;
    if (duringRedraw_) duringRedraw_();
  }
  // A PollKey with nothing to hand out sleeps until something happens: here
  // a resize, signalled from another thread after `after`. Returns what the
  // poll gave and how long it took.
  std::pair<std::string, KeyClock::duration> PollUntilResize(
      std::chrono::milliseconds after = std::chrono::milliseconds(50)) {
    std::thread resize([after] {
      std::this_thread::sleep_for(after);
      kill(getpid(), SIGWINCH);
    });
    const KeyClock::time_point start = KeyClock::now();
    std::string key = keyboard_->PollKey();
    const KeyClock::duration waited = KeyClock::now() - start;
    resize.join();
    return {std::move(key), waited};
  }
  // Polls until a key comes, a bounded number of times.
  std::string NextKey() {
    for (int i = 0; i < 200; ++i) {
      std::string key = keyboard_->PollKey();
      if (!key.empty()) return key;
    }
    return "(no key)";
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  ThrowingEnd end_;
  int redraws_ = 0;
  std::function<void()> duringRedraw_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<KeySource> keyboard_;
};

TEST_F(PtyKeyboard, KeysTypedBeforeTheStartAreKept) {
  WriteBytes(master_, "31");
  // Typed in cooked mode: the echo shows that the line discipline holds them.
  ASSERT_EQ(ReadWaiting(master_, 1000), "31");
  // No newline was typed, so a cooked read could not get these keys yet; leaving cooked mode must
  // make them readable without flushing them.
  Start();
  ASSERT_TRUE(terminal_->IsKeyboard());
  EXPECT_EQ(keyboard_->PollKey(), "3");
  EXPECT_EQ(keyboard_->PollKey(), "1");
  // A poll without a key would sleep on, so the resize is what lets the test see that nothing is
  // left.
  EXPECT_EQ(PollUntilResize().first, "") << "no third key";
}

TEST_F(PtyKeyboard, RawModeDeliversControlKeysWithoutEcho) {
  Start();
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
  EXPECT_NE(raw.c_iflag & IGNBRK, 0u) << "a break is no key";
  EXPECT_EQ(raw.c_oflag, found_.c_oflag);

  ReadWaiting(master_, 0);  // nothing written so far, but be sure
  // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+V, Enter.
  WriteBytes(master_, "\x03\x1a\x1c\x13\x11\x16\r");
  for (const char* key : {"\x03", "\x1a", "\x1c", "\x13", "\x11", "\x16", "\r"})
    EXPECT_EQ(NextKey(), key);
  EXPECT_EQ(ReadWaiting(master_, 50), "") << "echoed";
}

TEST_F(PtyKeyboard, DecodesSequencesSplitAcrossReads) {
  Start();
  WriteBytes(master_, "\x1b[");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WriteBytes(master_, "A");
  });
  // One poll must span both writes. The length of 2 is needed because the key starts with a zero
  // byte: ESC [ A becomes 0, 0x48.
  EXPECT_EQ(keyboard_->PollKey(), std::string("\0\x48", 2)) << "the wait takes the rest; no Esc";
  rest.join();
}

TEST_F(PtyKeyboard, LoneEscComesAfterTheTimeout) {
  Start();
  WriteBytes(master_, "\x1b");
  const auto start = KeyClock::now();
  EXPECT_EQ(NextKey(), "\x1b");
  EXPECT_GE(KeyClock::now() - start, KeyDecoder::kEscTimeout - std::chrono::milliseconds(2));
}

TEST_F(PtyKeyboard, UnlistedKeyEndsThePollEmptyAndReportsAreSkipped) {
  Start();
  // The unlisted sequence uses up a poll of its own and gives an empty string, while the two
  // reports further down are passed over within the poll that returns "y".
  WriteBytes(master_, "\x1b[1;5Ax");
  pollfd in{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 1000), 1);
  EXPECT_EQ(keyboard_->PollKey(), "");
  EXPECT_EQ(keyboard_->PollKey(), "x");
  WriteBytes(master_, "\x1b[I\x1b[<0;1;1My");
  EXPECT_EQ(keyboard_->PollKey(), "y");
}

// Typed while the program was busy, the bytes are read later with the time
// they arrived: an overlong sequence among them is still no key, and the
// keys typed after it come one at a time, each read only when it is asked for.
TEST_F(PtyKeyboard, AnOverlongSequenceTypedWhileBusyIsNoKeyAndLeavesTheKeysAfterIt) {
  Start();
  const std::string typed = "\x1b[" + std::string(2 * KeyDecoder::kMaxSequence, '1') + "~xy";
  WriteBytes(master_, typed);
  int waiting = 0;
  for (int look = 0; look < 100 && waiting < static_cast<int>(typed.size()); ++look) {
    pollfd in{slave_, POLLIN, 0};
    poll(&in, 1, 10);
    ASSERT_EQ(ioctl(slave_, FIONREAD, &waiting), 0);
  }
  ASSERT_EQ(waiting, static_cast<int>(typed.size()));
  BusyFor(*keyboard_, std::chrono::milliseconds(30));
  EXPECT_EQ(keyboard_->PollKey(), "");
  EXPECT_EQ(keyboard_->PollKey(), "x");
  ASSERT_EQ(ioctl(slave_, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 1) << "read ahead of the key handed out";
  EXPECT_EQ(keyboard_->PollKey(), "y");
}

TEST_F(PtyKeyboard, DiscardTypeAheadDropsWhatWasTyped) {
  Start();
  // Ends in half a sequence on purpose: if the discard left ESC [ behind, the "A" typed later
  // would complete it to Up instead of being a key itself.
  WriteBytes(master_, "abc\x1b[");
  pollfd in{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 1000), 1);
  keyboard_->DiscardTypeAhead();
  EXPECT_EQ(PollUntilResize().first, "");
  WriteBytes(master_, "A");
  EXPECT_EQ(NextKey(), "A");
}

TEST_F(PtyKeyboard, HangUpEndsTheProgram) {
  Start();
  WriteBytes(master_, "k");
  EXPECT_EQ(NextKey(), "k");
  close(master_);
  // Keeps TearDown from closing the same descriptor number again.
  master_ = -1;
  // Polls may still come back empty before the end is noticed, hence the bounded loop.
  EXPECT_THROW(for (int i = 0; i < 100; ++i) keyboard_->PollKey(), ProgramEnded);
  EXPECT_EQ(end_.ends, 1);
}

TEST_F(PtyKeyboard, AHungUpTerminalIsNotPolledAgainWhileBusyAndEndsAtTheNextRead) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks an object's type the first time through a
  // pipe of its own, which the tight descriptor limit refuses: it would
  // report the keyboard under construction as of no known type.
  GTEST_SKIP() << "no descriptor to spare for the sanitizer's type check";
#endif
  StartWithoutWatch();
  close(master_);
  master_ = -1;
  const int polls =
      PollsOf(terminal_->KeyFd(), [&] { BusyFor(*keyboard_, std::chrono::milliseconds(30)); });
  EXPECT_LE(polls, 1);
  EXPECT_THROW(keyboard_->PollKey(), ProgramEnded);
}

TEST_F(PtyKeyboard, RestorePutsTheSettingsBackOnce) {
  Start();
  terminal_->SetRestoreSequence("first");
  // Replaces the first sequence rather than adding to it: the master side later receives this one
  // alone.
  terminal_->SetRestoreSequence("\x1b[0m\x1b[?25h");
  terminal_->Restore();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, found_.c_lflag);
  EXPECT_EQ(after.c_iflag, found_.c_iflag);
  EXPECT_EQ(after.c_oflag, found_.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], found_.c_cc[VMIN]);
  EXPECT_EQ(ReadWaiting(master_, 500), "\x1b[0m\x1b[?25h");
  terminal_->Restore();
  EXPECT_EQ(ReadWaiting(master_, 50), "");
}

TEST_F(PtyKeyboard, SizeComesFromTheTerminal) {
  Start();
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(terminal_->Size().rows, 30);
  EXPECT_EQ(terminal_->Size().columns, 100);
  // A terminal that reports 0 by 0 is taken as 25 rows by 80 columns.
  size = {};
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(terminal_->Size().rows, 25);
  EXPECT_EQ(terminal_->Size().columns, 80);
}

TEST_F(PtyKeyboard, ResizeAndContinueRedrawOnThePollingThread) {
  Start();
  int& redraws = redraws_;
  const auto [key, waited] = PollUntilResize();
  EXPECT_EQ(key, "");
  EXPECT_GE(waited, std::chrono::milliseconds(50)) << "slept until the resize";
  EXPECT_EQ(redraws, 1);

  // As after a stop: the settings were put back; a continue takes raw mode again.
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found_), 0);
  // raise returns after the handler has run on this thread, so the next poll finds the request
  // waiting and returns without sleeping.
  raise(SIGCONT);
  EXPECT_EQ(keyboard_->PollKey(), "");
  EXPECT_EQ(redraws, 2);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(PtyKeyboard, RedrawSignalledWhileOneRunsIsServicedOnceAndLeavesNoWakeUp) {
  Start();
  int& redraws = redraws_;
  // A resize arriving in the middle of the redraw, as from another thread.
  duringRedraw_ = [&] {
    // Only the first redraw raises another signal; otherwise each redraw would ask for the next.
    // The request made during redraw 1 is not served inside it but by the following poll, as
    // redraw 2.
    if (redraws == 1) raise(SIGWINCH);
  };
  raise(SIGWINCH);
  EXPECT_EQ(keyboard_->PollKey(), "");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(keyboard_->PollKey(), "");
  EXPECT_EQ(redraws, 2) << "the second resize was lost";
  // Nothing is owed any more: the next wait sleeps until there is.
  const auto [key, waited] = PollUntilResize();
  EXPECT_GE(waited, std::chrono::milliseconds(50)) << "a wake-up was left behind";
  EXPECT_EQ(redraws, 3);
}

TEST(MakeKeyboard, ChoosesStreamModeForAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Terminal terminal(fds[0], fds[1]);
    EXPECT_FALSE(terminal.IsKeyboard());
    ThrowingEnd end;
    std::unique_ptr<KeySource> keyboard = MakeKeyboard(terminal, end, {});
    EXPECT_NE(dynamic_cast<StreamKeyboard*>(keyboard.get()), nullptr);
    EXPECT_THROW(Terminal(fds[0], fds[1]), std::logic_error) << "a second Terminal";
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tavlo::console
