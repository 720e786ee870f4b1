/*
 * Times render phases per thread: begin_phase reads the clock only while profiling is on, and
 * end_phase adds the elapsed milliseconds and one call to the calling thread's own slots. Printing
 * therefore shows only the thread that asks. The clock and the on switch are shared by the
 * process; the source is a plain struct, so replace it only while no other thread is timing.
 */
#include "runtime/render/profile.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/console.h"
#include "runtime/render/fatal.h"
#include "runtime/startup/switches.h"
#include "runtime/window/clock.h"

namespace orv::render {
namespace {

// Indexed by the RenderPhase value, so the order must follow that enum.
constexpr std::array<const char*, kRenderPhaseCount> kPhaseNames = {
    "geom", "bitmap-blit", "bitmap-xform", "text", "layer-content", "filters", "composite", "mask",
    "fill-solid", "fill-gradient", "fill-bitmap", "stroke", "prepare", "draw-render", "objects"};

std::uint64_t program_ticks() { return window::now_ticks(); }
double program_ticks_per_us() { return window::ticks_per_us(); }

struct SourceCell {
  std::once_flag read;
  ProfileSource source;
  std::atomic<bool> enabled{false};
};

SourceCell& source_cell() {
  static auto* cell = new SourceCell();
  // set_profile_source passes through here too, so the startup switch is read before its value is
  // stored and cannot overwrite it later.
  std::call_once(cell->read, [c = cell] {
    c->source = {startup::switches::present(startup::Switch::RenderStats), program_ticks, program_ticks_per_us};
    c->enabled.store(c->source.enabled, std::memory_order_relaxed);
  });
  return *cell;
}

bool profiling() {
  static SourceCell& cell = source_cell();
  return cell.enabled.load(std::memory_order_relaxed);
}

thread_local RenderProfile t_profile;
thread_local bool t_profile_in_use = false;

// Only its own thread touches a profile, and never from inside another use of it.
class ProfileUse {
 public:
  ProfileUse() {
    if (t_profile_in_use) render_fatal("the render profile is already in use on this thread");
    t_profile_in_use = true;
  }
  ~ProfileUse() { t_profile_in_use = false; }
  ProfileUse(const ProfileUse&) = delete;
  ProfileUse& operator=(const ProfileUse&) = delete;
  RenderProfile& profile() { return t_profile; }
};

}  // namespace

ProfileSource profile_source() { return source_cell().source; }

void set_profile_source(const ProfileSource& source) {
  SourceCell& cell = source_cell();
  cell.source = source;
  cell.enabled.store(source.enabled, std::memory_order_relaxed);
}

PhaseStart begin_phase() {
  if (!profiling()) return std::nullopt;
  return source_cell().source.now_ticks();
}

void end_phase(RenderPhase phase, PhaseStart start) {
  // An empty start means profiling was off at the beginning; a phase begun while it was on still
  // counts if it has been switched off since.
  if (!start) return;
  const ProfileSource& source = source_cell().source;
  const std::uint64_t now = source.now_ticks();
  // The subtraction is unsigned: a clock that stepped back would wrap to a huge time, so it counts
  // as 0.
  const std::uint64_t elapsed = now > *start ? now - *start : 0;
  // At 10 ticks per microsecond, 30000 ticks are 3000 microseconds, or 3 ms.
  const double ms = static_cast<double>(elapsed) / source.ticks_per_us() / 1000.0;
  ProfileUse use;
  PhaseSlot& slot = use.profile()[static_cast<std::size_t>(phase)];
  slot.total_ms += ms;
  slot.count += 1;
}

void count_phase_call(RenderPhase phase) {
  if (profiling()) end_phase(phase, begin_phase());
}

void count_phase_calls(RenderPhase phase, std::uint64_t n) {
  if (n == 0 || !profiling()) return;
  for (std::uint64_t i = 0; i < n; ++i) end_phase(phase, begin_phase());
}

void reset_render_profile() {
  ProfileUse use;
  use.profile() = {};
}

RenderProfile thread_render_profile() {
  ProfileUse use;
  return use.profile();
}

std::string render_profile_text(const RenderProfile& profile, std::uint32_t n) {
  const std::uint32_t divisor = n == 0 ? 1 : n;
  std::string text;
  for (std::size_t i = 0; i < kRenderPhaseCount; ++i) {
    char line[96];
    // Calls are divided as integers, times are not: 7 calls over 2 frames print as 3.
    std::snprintf(line, sizeof line, "  %-14s %8.2f ms/frame  %6lld calls/frame\n", kPhaseNames[i],
                  profile[i].total_ms / divisor, static_cast<long long>(profile[i].count / static_cast<std::int64_t>(divisor)));
    text += line;
  }
  return text;
}

void print_render_profile(std::uint32_t n) {
  if (!profiling()) return;
  platform::write_stderr(render_profile_text(thread_render_profile(), n));
}

}  // namespace orv::render
