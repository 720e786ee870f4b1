#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

// The usual time from one job's end to the next one's start, learnt as a moving average, and
// the spin it calls for. Jobs that come this close after each other, as a frame's passes or a
// stream of pixel batches do, keep idle threads spinning through twice the gap: woken for each
// job, they would lose tens to hundreds of microseconds a job, and on a busy system some come
// back only after the job is over. Threads whose jobs come further apart spin their usual time.
namespace orv::render {

class JobGap {
 public:
  static constexpr std::int64_t kBackToBackNs = 1'000'000;

  // Takes in one gap; a long one counts as twice the back-to-back limit, so that one pause (a
  // frame's end) does not stop the spinning of a run of close jobs at once.
  void note(std::int64_t gap_ns) noexcept {
    const std::int64_t gap = std::clamp<std::int64_t>(gap_ns, 0, 2 * kBackToBackNs);
    ns_.store((3 * ns_.load(std::memory_order_relaxed) + gap) / 4, std::memory_order_relaxed);
  }

  // Whether jobs come back to back.
  bool back_to_back() const noexcept { return ns_.load(std::memory_order_relaxed) <= kBackToBackNs; }

  // `usual`, or twice the usual gap while jobs come back to back.
  std::chrono::nanoseconds idle_spin(std::chrono::nanoseconds usual) const noexcept {
    if (!back_to_back()) return usual;
    return std::max(usual, std::chrono::nanoseconds(2 * ns_.load(std::memory_order_relaxed)));
  }

 private:
  // First taken as longer than back to back.
  std::atomic<std::int64_t> ns_{2 * kBackToBackNs};
};

}  // namespace orv::render
