#include "console/terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "console/console_timing.h"
#include "console/late_write.h"
#include "console/output_write.h"
#include "console/terminal_modes.h"
#include "console/terminal_signals.h"

namespace tavlo::console {
namespace {

using timing::kBackgroundCheck;
using timing::kRecheck;
using timing::kRecheckAfterContinue;

// A descriptor of our own on the terminal device behind `fd`, non-blocking;
// -1 when the device cannot be opened again.
int OpenNonBlocking(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void RestoreTheTerminalFromAnyThread() {
  if (signalState.inUse.load()) RestoreFromHandler();
}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (signalState.inUse.exchange(true))
    throw std::logic_error("only one Terminal may exist at a time");
  signalState.outputFd = outputFd;
  signalState.restoreLength[0].store(0);
  signalState.restoreLength[1].store(0);
  signalState.restored.store(false);
  signalState.redrawOwed.store(false);
  signalState.continued.store(false);
  signalState.refused.store(false);
  // Before the key descriptor, which the keyboard can do without.
  signalState.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  signalState.settingsFd = -1;
  termios found{};
  if (isatty(inputFd) == 1 && tcgetattr(inputFd, &found) == 0) {
    keyboard_ = true;
    signalState.settingsFd = inputFd;
    signalState.running = RawSettings(found);
    keyFd_ = OpenNonBlocking(inputFd);
    ownKeyFd_ = keyFd_ >= 0;
    if (!ownKeyFd_) keyFd_ = inputFd;
  } else if (isatty(outputFd) == 1 && tcgetattr(outputFd, &found) == 0) {
    signalState.settingsFd = outputFd;
    signalState.running = NoEchoSettings(found);
  }
  signalState.saved = found;
  signalState.settingsControlling =
      signalState.settingsFd >= 0 && IsControlling(signalState.settingsFd);
  InstallHandlers();
  // TCSANOW: keys typed before the start stay in the queue for the game.
  // The input is not read here either.
  TakeRunningSettings();
  if (signalState.runningActive.load()) {
    ReadBackSettings();
  } else {
    runningAsRead_ = signalState.running;
  }
  outputIsTerminal_ = isatty(outputFd) == 1;
  outputControlling_ = outputIsTerminal_ && IsControlling(outputFd);
  // Started in the background: look for the foreground until it comes.
  background_ = !ForegroundNow();
}

Terminal::~Terminal() {
  Restore();
  UninstallHandlers();
  if (ownKeyFd_) close(keyFd_);
  if (signalState.eventFd >= 0) close(signalState.eventFd);
  signalState.eventFd = -1;
  signalState.inUse.store(false);
}

int Terminal::EventFd() const { return signalState.eventFd; }

bool Terminal::ForegroundNow() const { return TerminalIsOurs(); }

void Terminal::WriteAll(std::string_view bytes) {
  // In the background the screen stays the shell's: the display's model
  // keeps what would have been drawn, and fg draws it whole.
  if (outputIsTerminal_ && !console::InForeground(outputFd_, outputControlling_)) {
    signalState.redrawOwed.store(true);
    return;
  }
  EndLateWriter();  // its restore would land inside what is drawn now
  WriteFully(outputFd_, bytes.data(), bytes.size());
}

TerminalSize Terminal::Size() const {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) != 0 && ioctl(inputFd_, TIOCGWINSZ, &size) != 0)
    return {};
  if (size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

void Terminal::SetRestoreSequence(std::string_view bytes) {
  const std::size_t length = bytes.size() < kRestoreCapacity ? bytes.size() : kRestoreCapacity;
  const int next = 1 - signalState.restoreIndex.load();
  std::memcpy(signalState.restoreBytes[next], bytes.data(), length);
  signalState.restoreLength[next].store(length);
  signalState.restoreIndex.store(next);
}

bool Terminal::TakeRedraw(Clock::time_point now) {
  std::uint64_t count = 0;
  while (read(signalState.eventFd, &count, sizeof count) > 0) {
  }
  ReapLateWriter();
  const bool continued = signalState.continued.exchange(false);
  if (continued) recheckUntil_ = now + kRecheckAfterContinue;
  background_ = !ForegroundNow();
  lost_ = signalState.settingsControlling && !IsControlling(signalState.settingsFd);
  if (background_ || signalState.restored.load()) return false;
  // After a continue the settings are set again even when they look right:
  // only the terminal can say for sure whether the program is in the
  // foreground now, by refusing the change.
  if (continued || SettingsLost()) {
    TakeRunningSettings();
    background_ = !ForegroundNow();
    if (background_) return false;
    ReadBackSettings();
    signalState.redrawOwed.store(true);  // whoever set them may have shown the cursor too
  }
  return signalState.redrawOwed.exchange(false);
}

std::optional<Terminal::Clock::duration> Terminal::TimeUntilCheck(Clock::time_point now) const {
  // Nothing would wake a wait for an event: look now and then instead.
  if (background_ || signalState.eventFd < 0) return kBackgroundCheck;
  if (now < recheckUntil_) return std::min<Clock::duration>(kRecheck, recheckUntil_ - now);
  return std::nullopt;
}

bool Terminal::SettingsLost() const {
  if (signalState.settingsFd < 0) return false;
  termios now{};
  if (tcgetattr(signalState.settingsFd, &now) != 0) return false;
  return !signalState.runningActive.load() || !SameSettings(now, runningAsRead_);
}

void Terminal::ReadBackSettings() {
  // The terminal's own account of the settings, which may differ in bits
  // that it cannot change from what was asked.
  if (signalState.settingsFd >= 0) tcgetattr(signalState.settingsFd, &runningAsRead_);
}

void Terminal::Restore() { RestoreOnce(); }

}  // namespace tavlo::console
