#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The WorkQueue: deferred pixel work as a graph of WorkJobs run on the "pixels-" threads, or
// by any thread that waits for a job and helps in the meantime. It also keeps the two stores
// of pixel vectors that spare allocations: the buffer pool for scratch planes and the spare
// list for whole-plane buffers, both emptied by the one-off "give-back" thread.
namespace orv::render {

using PixelVector = std::vector<std::uint32_t>;
using JobBody = std::move_only_function<void()>;

class WorkJob;
using JobRef = std::shared_ptr<WorkJob>;

// One unit of deferred work: a body that runs once, after every prerequisite has run. Made
// with a hold of one prerequisite, which set_job_body releases.
class WorkJob {
 public:
  explicit WorkJob(bool urgent) noexcept : urgent_(urgent) {}
  WorkJob(const WorkJob&) = delete;
  WorkJob& operator=(const WorkJob&) = delete;

  bool urgent() const noexcept { return urgent_; }
  bool done() const noexcept { return done_.load(); }

 private:
  friend void add_job_dependency(const JobRef&, WorkJob&);
  friend void set_job_body(JobRef, JobBody);
  friend void release_job(JobRef);
  friend void run_job(const JobRef&);
  friend void wait_job(WorkJob&);

  std::mutex dependents_lock_;
  std::vector<JobRef> dependents_;
  bool closed_ = false;  // the body has run; no dependent may be added
  std::atomic<std::uint64_t> prerequisites_{1};
  // Held while the body runs, so a body never runs twice and cannot be set during a run.
  std::mutex body_lock_;
  JobBody body_;
  std::atomic<bool> has_body_{false};
  std::atomic<bool> done_{false};
  // Set by a thread about to sleep until this job is done, so that finishing it wakes them.
  std::atomic<bool> awaited_{false};
  const bool urgent_;
};

// Pixel threads for render thread count k: max(k - 2, 1).
std::uint64_t pixel_threads_for(std::uint64_t k) noexcept;
// Pixel threads kept free of background work: min(4, n / 4).
std::uint64_t urgent_reserve_for(std::uint64_t n) noexcept;
// Whether pixel work may run on the pixel threads, for k and the SWDM_NO_ASYNC switch.
bool async_pixels_allowed(std::uint64_t k, bool no_async) noexcept;

// This run's pixel thread count and decision, read once.
std::uint64_t pixel_thread_count();
bool async_pixels_enabled();

// Starts the pixel threads once per process; new_work_job calls it.
void start_pixel_threads();

// A job with no body, one hold, no dependents. Raises the pending-jobs count.
JobRef new_work_job(bool urgent);
// The dependent will not run before the prerequisite has run. Nothing when the prerequisite
// has run already or is the dependent itself.
void add_job_dependency(const JobRef& dependent, WorkJob& prerequisite);
// Stores the body and releases the hold; the reference passes to release_job.
void set_job_body(JobRef job, JobBody body);
// Drops one prerequisite and queues the job when none is left; takes over the reference.
void release_job(JobRef job);
// Runs a runnable job on this thread and finishes it.
void run_job(const JobRef& job);
// Returns when the job has run, running queued jobs meanwhile.
void wait_job(WorkJob& job);

// Runs the first queued urgent job, else the first background one, on this thread; false
// when both queues are empty.
bool help_with_queued_job();
// Sleeps until a job is queued or finishes, at most 5 ms.
void wait_for_job_event();

// Jobs made whose body has not yet run, and bytes of dropped buffers waiting for their jobs.
std::uint64_t pending_jobs() noexcept;
std::uint64_t pending_bytes() noexcept;
void add_pending_bytes(std::uint64_t bytes) noexcept;

// len zero pixels, from the buffer pool when it has a vector.
PixelVector take_pixel_buffer(std::uint64_t len);
// Gives a scratch vector back to the pool (or frees it); the caller's vector is left empty.
void recycle_pixel_buffer(PixelVector& v);
// The body of a dropped plane's release job: keeps the vector for detach_plane.
void keep_spare_buffer(PixelVector v);
// A spare vector of exactly len pixels, with its old contents.
std::optional<PixelVector> take_spare_buffer(std::uint64_t len);

// Total capacity in pixels of the spare list and of the buffer pool, each under its lock.
std::uint64_t spare_buffer_pixels();
std::uint64_t pooled_buffer_pixels();

// Frees every spare and pooled vector.
void give_back_main();
// Starts a detached "give-back" thread running give_back_main; a failure is ignored.
void start_give_back_thread();

inline constexpr std::uint64_t kMaxKeptPixels = 0x200000;
inline constexpr std::size_t kMaxSpareBuffers = 48;

}  // namespace orv::render
