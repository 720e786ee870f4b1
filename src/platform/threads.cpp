/*
 * Starts named pthreads with a chosen stack size and wraps their handles in a movable owner.
 * start_thread packs the name and body in a heap record, which thread_entry takes over on the new
 * thread. A Thread that is still joinable joins on destruction and before being assigned over, so
 * either can block until the body returns; detach gives that up.
 */
#include "platform/threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace orv::platform {

namespace {

// Linux allows 16 bytes for a thread name including its closing null; longer names are cut, since
// pthread_setname_np would refuse them.
constexpr std::size_t kMaxNameBytes = 15;

struct StartRecord {
  char name[kMaxNameBytes + 1] = {};
  std::function<void()> body;
};

void* thread_entry(void* arg) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
  pthread_setname_np(pthread_self(), record->name);
  auto body = std::move(record->body);
  // Frees the record before the body runs, so a long-lived thread doesn't hold it.
  record.reset();
  body();
  return nullptr;
}

ThreadError system_error(int code) {
  return ThreadError{code, std::system_category().message(code)};
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() noexcept {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(handle_, nullptr);
}

void Thread::detach() noexcept {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(handle_);
}

std::expected<Thread, ThreadError> start_thread(std::string_view name, std::size_t stack_size,
                                                std::function<void()> body) {
  auto record = std::make_unique<StartRecord>();
  const std::size_t name_len = std::min(name.size(), kMaxNameBytes);
  std::memcpy(record->name, name.data(), name_len);
  record->body = std::move(body);

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(system_error(rc));
  if (stack_size != 0) {
    const long page_value = sysconf(_SC_PAGESIZE);
    const std::size_t page = page_value > 0 ? static_cast<std::size_t>(page_value) : 4096;
    std::size_t size = std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN);
    if (size > SIZE_MAX - (page - 1)) {
      pthread_attr_destroy(&attr);
      return std::unexpected(system_error(EINVAL));
    }
    // Rounded up to whole pages: with 4096-byte pages, 100000 becomes 25 pages, 102400 bytes. The
    // check above keeps the sum from wrapping.
    size = (size + page - 1) / page * page;
    if (int rc = pthread_attr_setstacksize(&attr, size); rc != 0) {
      pthread_attr_destroy(&attr);
      return std::unexpected(system_error(rc));
    }
  }
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, thread_entry, record.get());
  pthread_attr_destroy(&attr);
  // On failure no thread took the record, so the unique_ptr still frees it.
  if (rc != 0) return std::unexpected(system_error(rc));
  record.release();  // owned by the new thread now
  return Thread(handle);
}

std::string current_thread_name() {
  char name[kMaxNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

std::uint32_t allowed_processor_count() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread, so the count follows its own affinity mask.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::uint32_t>(CPU_COUNT(&set));
}

void yield_thread() noexcept { sched_yield(); }

}  // namespace orv::platform
