#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace orv::startup {

// A value filled once, by the first thread that asks for it. Threads arriving while
// it is being filled wait; after that a read is one acquire load and a plain load.
// Trivially destructible, so process-wide cells are never torn down.
template <class T>
class SwitchCell {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  constexpr SwitchCell() = default;
  SwitchCell(const SwitchCell&) = delete;
  SwitchCell& operator=(const SwitchCell&) = delete;

  // The cell's value; runs READER once if the cell is not read yet.
  template <class Reader>
  T get(Reader&& reader) {
    if (state_.load(std::memory_order_acquire) == kRead) return value_;
    return fill(reader);
  }

  // Stores VALUE if the cell is not read yet; returns whether it did.
  bool preset(T value) {
    std::uint8_t expected = kNotRead;
    if (!state_.compare_exchange_strong(expected, kBeingRead, std::memory_order_acquire)) {
      return false;
    }
    publish(value);
    return true;
  }

  bool is_read() const { return state_.load(std::memory_order_acquire) == kRead; }

  // The value when the cell is read, without filling it.
  const T* peek() const {
    return state_.load(std::memory_order_acquire) == kRead ? &value_ : nullptr;
  }

 private:
  static constexpr std::uint8_t kNotRead = 0, kBeingRead = 1, kRead = 2;

  template <class Reader>
  T fill(Reader& reader) {
    std::uint8_t s = kNotRead;
    if (state_.compare_exchange_strong(s, kBeingRead, std::memory_order_acquire)) {
      publish(reader());
      return value_;
    }
    while (s != kRead) {
      state_.wait(s, std::memory_order_acquire);
      s = state_.load(std::memory_order_acquire);
    }
    return value_;
  }

  void publish(T value) {
    value_ = value;
    state_.store(kRead, std::memory_order_release);
    state_.notify_all();
  }

  std::atomic<std::uint8_t> state_{kNotRead};
  T value_{};
};

// The value of CELL, filled by READER at the first call.
template <class T, class Reader>
T switch_value(SwitchCell<T>& cell, Reader&& reader) {
  return cell.get(reader);
}

}  // namespace orv::startup
