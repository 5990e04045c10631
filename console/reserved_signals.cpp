#include "console/reserved_signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

namespace tavlo::console {
namespace {

// Where the kernel's action begins with its handler, as on every
// architecture listed; elsewhere the reserved signals stay as they are.
#if defined(__SIGRTMIN) &&                                                                   \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
     defined(__riscv) || defined(__powerpc64__) || defined(__s390x__) || defined(__loongarch64))
constexpr int kFirstReserved = __SIGRTMIN;
#else
constexpr int kFirstReserved = 0;
#endif

// The kernel's action, opaque here but for its first member: larger than any
// architecture's. All zero is the default action with no flags.
struct KernelAction {
  alignas(16) unsigned char bytes[128];
};

// The kernel's signal set is 64 bits wherever the list above holds.
constexpr long kKernelSetBytes = 8;

bool KernelSigaction(int signal, const KernelAction* action, KernelAction* found) {
  return syscall(SYS_rt_sigaction, signal, action, found, kKernelSetBytes) == 0;
}

bool HasDefaultAction(const KernelAction& action) {
  std::uintptr_t handler = 0;
  std::memcpy(&handler, action.bytes, sizeof handler);
  return handler == reinterpret_cast<std::uintptr_t>(SIG_DFL);
}

bool taken[_NSIG]{};

bool Reserved(int signal) {
  return kFirstReserved > 0 && signal >= kFirstReserved && signal < SIGRTMIN;
}

}  // namespace

void TakeReservedSignals(int model) {
  if (kFirstReserved == 0) return;
  KernelAction action{};
  if (!KernelSigaction(model, nullptr, &action)) return;
  for (int signal = kFirstReserved; signal < SIGRTMIN; ++signal) {
    KernelAction found{};
    if (!KernelSigaction(signal, nullptr, &found) || !HasDefaultAction(found)) continue;
    taken[signal] = KernelSigaction(signal, &action, nullptr);
  }
}

void PutBackReservedSignals() {
  for (int signal = 1; signal < _NSIG; ++signal) {
    if (!taken[signal]) continue;
    SetDefaultAction(signal);
    taken[signal] = false;
  }
}

void SetDefaultAction(int signal) {
  if (Reserved(signal)) {
    const KernelAction byDefault{};
    KernelSigaction(signal, &byDefault, nullptr);
    return;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
}

void RaiseSignal(int signal) {
  if (Reserved(signal)) {
    syscall(SYS_tgkill, getpid(), gettid(), signal);
    return;
  }
  raise(signal);
}

}  // namespace tavlo::console
