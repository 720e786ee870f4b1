#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Where software rendering spends its time: the drawing code brackets its main steps with
// begin_phase and end_phase, and each thread adds time and a call count to its own slots.
// Everything is off unless SWDM_RENDER_STATS is set; the brackets then cost one flag test.
namespace orv::render {

enum class RenderPhase : std::uint8_t {
  geom,
  bitmap_blit,
  bitmap_xform,
  text,
  layer_content,
  filters,
  composite,
  mask,
  fill_solid,
  fill_gradient,
  fill_bitmap,
  stroke,
  prepare,
  draw_render,
  objects,
};
inline constexpr std::size_t kRenderPhaseCount = 15;

struct PhaseSlot {
  double total_ms = 0;
  std::int32_t count = 0;
};
using RenderProfile = std::array<PhaseSlot, kRenderPhaseCount>;

// A raw clock reading, or nothing while profiling is off.
using PhaseStart = std::optional<std::uint64_t>;

PhaseStart begin_phase();
// Adds the time since `start` (0 when the clock went back) and one call to the thread's slot.
void end_phase(RenderPhase phase, PhaseStart start);
// begin_phase then end_phase at once, for a phase that counts calls; one test of the switch
// while profiling is off.
void count_phase_call(RenderPhase phase);
// As n calls of count_phase_call, with one look at the switch while profiling is off.
void count_phase_calls(RenderPhase phase, std::uint64_t n);
// The calling thread's slots back to zero.
void reset_render_profile();
// The calling thread's slots, each divided by n, one line per phase on the standard error
// stream; nothing while profiling is off.
void print_render_profile(std::uint32_t n);
// The lines print_render_profile writes for `profile`.
std::string render_profile_text(const RenderProfile& profile, std::uint32_t n);
// A copy of the calling thread's slots.
RenderProfile thread_render_profile();

// The switch and the clock the profile uses: SWDM_RENDER_STATS read once, the program clock.
struct ProfileSource {
  bool enabled = false;
  std::uint64_t (*now_ticks)() = nullptr;
  double (*ticks_per_us)() = nullptr;
};
ProfileSource profile_source();
// Replaces the source (tests use a fake clock); not to be called while anything renders.
void set_profile_source(const ProfileSource& source);

}  // namespace orv::render
