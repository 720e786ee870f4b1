#include "platform/stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace orv::platform {

namespace {

constexpr std::size_t kSignalStackSize = 64 * 1024;
// A frame bigger than the guard page can land its first touch below it.
constexpr std::uintptr_t kBelowGuard = 1 << 20;
constexpr std::size_t kMaxWatched = 16;
constexpr std::size_t kMaxMessage = 256;

// A fault counts as an overflow of a watched stack when it lands in [low, high) (the guard area
// and what lies just below it) while the stack pointer is below sp_high, near the stack's end: a
// fault in a neighbouring mapping from a thread in the middle of its stack is no overflow.
struct Watched {
  std::atomic<std::uintptr_t> low{0};
  std::atomic<std::uintptr_t> high{0};
  std::atomic<std::uintptr_t> sp_high{0};
};

// The stack pointer's room above the lowest usable address when the overflow strikes.
constexpr std::uintptr_t kStackEndRoom = 64 * 1024;

std::array<Watched, kMaxWatched> g_watched;
std::atomic<std::size_t> g_watched_count{0};
char g_message[kMaxMessage];
std::size_t g_message_size = 0;
std::mutex g_register;
std::once_flag g_install_once;
bool g_installed = false;

void on_fault(int signal_number, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto sp = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
  const std::size_t count = g_watched_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count && i < kMaxWatched; ++i) {
    const std::uintptr_t low = g_watched[i].low.load(std::memory_order_relaxed);
    if (address >= low && address < g_watched[i].high.load(std::memory_order_relaxed) && sp >= low &&
        sp < g_watched[i].sp_high.load(std::memory_order_relaxed)) {
      (void)!::write(STDERR_FILENO, g_message, g_message_size);
      ::_exit(1);
    }
  }
  // Not an overflow: the fault repeats on return and takes its usual course.
  ::signal(signal_number, SIG_DFL);
}

void install_handler(std::string_view message) {
  g_message_size = std::min(message.size(), kMaxMessage);
  std::memcpy(g_message, message.data(), g_message_size);
  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  g_installed = ::sigaction(SIGSEGV, &action, nullptr) == 0;
}

}  // namespace

bool report_stack_overflow(std::string_view message) {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return false;
  void* stack = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard = 0;
  const bool known = ::pthread_attr_getstack(&attr, &stack, &stack_size) == 0 &&
                     ::pthread_attr_getguardsize(&attr, &guard) == 0;
  ::pthread_attr_destroy(&attr);
  if (!known) return false;

  // The handler runs on a stack of its own: the thread's own is the one that ran out.
  void* signal_stack = ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (signal_stack == MAP_FAILED) return false;
  stack_t alt{};
  alt.ss_sp = signal_stack;
  alt.ss_size = kSignalStackSize;
  if (::sigaltstack(&alt, nullptr) != 0) {
    ::munmap(signal_stack, kSignalStackSize);
    return false;
  }

  std::lock_guard lock(g_register);
  const std::size_t slot = g_watched_count.load(std::memory_order_relaxed);
  if (slot >= kMaxWatched) return false;
  const auto lowest = reinterpret_cast<std::uintptr_t>(stack);
  const std::uintptr_t reach = guard + kBelowGuard;
  g_watched[slot].low.store(lowest > reach ? lowest - reach : 0, std::memory_order_relaxed);
  g_watched[slot].high.store(lowest, std::memory_order_relaxed);
  g_watched[slot].sp_high.store(lowest + kStackEndRoom, std::memory_order_relaxed);
  g_watched_count.store(slot + 1, std::memory_order_release);

  std::call_once(g_install_once, install_handler, message);
  return g_installed;
}

}  // namespace orv::platform
