#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

// Named threads with a chosen stack size, and the few scheduling helpers the pools use.
namespace orv::platform {

struct ThreadError {
  int code = 0;         // the system's error number
  std::string message;  // the system's text for it
};

// An owned thread. A thread still joinable when its owner ends is joined.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const noexcept { return joinable_; }
  void join() noexcept;
  void detach() noexcept;

 private:
  friend std::expected<Thread, ThreadError> start_thread(std::string_view, std::size_t,
                                                         std::function<void()>);
  explicit Thread(pthread_t handle) noexcept : handle_(handle), joinable_(true) {}

  pthread_t handle_{};
  bool joinable_ = false;
};

// Starts `body` on a new thread named `name` (cut to the system's 15 bytes). A stack size of 0
// takes the system default; others are rounded up to whole pages and the system minimum.
std::expected<Thread, ThreadError> start_thread(std::string_view name, std::size_t stack_size,
                                                std::function<void()> body);

// The calling thread's name as the system reports it.
std::string current_thread_name();

// The processors the calling thread may run on (its affinity set); 0 when the system cannot tell.
std::uint32_t allowed_processor_count() noexcept;

// Gives up the rest of the time slice.
void yield_thread() noexcept;

// A processor pause for spin loops.
inline void cpu_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace orv::platform
