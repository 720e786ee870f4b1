/*
 * Holds the output settings for the whole process: one record behind a mutex, and a separate
 * atomic flag for interpolation. Setters change their own fields under the lock and
 * output_settings copies the record under it, so a reader never sees half an update.
 */
#include "runtime/render/output_scale.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "runtime/flash/asset_library.h"

namespace orv::render {
namespace {

struct OutputState {
  std::mutex lock;
  OutputScale value;
};

OutputState& output_state() {
  // Created on first use and never deleted, so a thread still running during static destruction
  // can take the lock.
  static auto* state = new OutputState();
  return *state;
}

std::atomic<std::uint8_t> g_interpolate{0};

}  // namespace

OutputScale output_settings() {
  OutputState& s = output_state();
  std::lock_guard guard(s.lock);
  return s.value;
}

void set_output_scale(bool exact, double scale) {
  OutputState& s = output_state();
  std::lock_guard guard(s.lock);
  s.value.mode = exact ? OutputMode::exact : OutputMode::native;
  s.value.scale = scale;
}

std::optional<double> output_fit(double width, double height, double stage_width, double stage_height) {
  const double qx = width / stage_width;
  const double qy = height / stage_height;
  // For 1920 x 1080 over a 960 x 600 stage the quotients are 2 and 1.8, and the fit is 1.8.
  double fit = std::isnan(qx) ? qy : std::isnan(qy) ? qx : std::fmin(qx, qy);
  if (!std::isfinite(fit) || !(fit > 0)) return std::nullopt;
  return fit;
}

void set_output_fit(std::uint32_t width, std::uint32_t height, double stage_width, double stage_height) {
  const auto fit = output_fit(width, height, stage_width, stage_height);
  if (!fit) return;
  OutputState& s = output_state();
  std::lock_guard guard(s.lock);
  s.value.screen_scale = *fit;
}

void set_output_fit(std::uint32_t width, std::uint32_t height) {
  const flash::AssetLibrary& library = flash::asset_library();
  set_output_fit(width, height, library.stage_width, library.stage_height);
}

// Relaxed order suffices because the flag publishes no other data.
void set_render_interpolation(bool on) { g_interpolate.store(on ? 1 : 0, std::memory_order_relaxed); }

bool render_interpolation() { return g_interpolate.load(std::memory_order_relaxed) != 0; }

}  // namespace orv::render
