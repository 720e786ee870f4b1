#include "runtime/render/gradient_ramp_cache.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv::render {

namespace {

// A gradient has at most 15 stops; longer lists are worked out every time.
constexpr std::size_t kMaxStops = 16;
// 512 slots of about 1.2 KiB, a key looked for in the 8 from its hash on: a stage's few hundred
// gradients all stay.
constexpr std::size_t kSlots = 512, kProbe = 8;

struct RampKey {
  std::array<GradientStop, kMaxStops> stops{};
  std::uint8_t count = 0;
  std::uint8_t interpolation = 0;
  RenderColorTransform ct;

  bool same(const GradientPaint& g, const RenderColorTransform& c) const {
    return count == g.stops.size() && interpolation == g.interpolation && ct == c &&
           std::equal(g.stops.begin(), g.stops.end(), stops.begin());
  }
};

struct RampSlot {
  RampKey key;
  GradientRamp ramp{};
  bool used = false;
};

struct RampCache {
  std::array<RampSlot, kSlots> slots;
  std::size_t victim = 0;  // the probe step to replace when all are taken
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

std::size_t home_of(const GradientPaint& g, const RenderColorTransform& ct) {
  std::uint64_t h = g.interpolation;
  for (const GradientStop& s : g.stops) h = mix(h, std::uint64_t{s.ratio} << 32 | s.argb);
  const std::int32_t parts[] = {ct.mul_r, ct.mul_g, ct.mul_b, ct.mul_a, ct.off_r, ct.off_g, ct.off_b, ct.off_a};
  for (std::int32_t p : parts) h = mix(h, static_cast<std::uint32_t>(p));
  h *= 0xFF51AFD7ED558CCDull;
  return static_cast<std::size_t>(h >> 32) % kSlots;
}

}  // namespace

void cached_gradient_ramp(const GradientPaint& g, const RenderColorTransform& ct, GradientRamp& out) {
  if (g.stops.size() > kMaxStops) {
    out = gradient_ramp(g, ct);
    return;
  }
  // Made on a thread's first gradient, then reused for its lifetime.
  thread_local std::unique_ptr<RampCache> cache;
  if (cache == nullptr) cache = std::make_unique<RampCache>();
  const std::size_t home = home_of(g, ct);
  RampSlot* free_slot = nullptr;
  for (std::size_t step = 0; step < kProbe; ++step) {
    RampSlot& slot = cache->slots[(home + step) % kSlots];
    if (!slot.used) {
      free_slot = &slot;
      break;
    }
    if (slot.key.same(g, ct)) {
      out = slot.ramp;
      return;
    }
  }
  if (free_slot == nullptr) {
    free_slot = &cache->slots[(home + cache->victim) % kSlots];
    cache->victim = (cache->victim + 1) % kProbe;
  }
  RampSlot& slot = *free_slot;
  slot.ramp = gradient_ramp(g, ct);
  slot.key.count = static_cast<std::uint8_t>(g.stops.size());
  slot.key.interpolation = g.interpolation;
  slot.key.ct = ct;
  std::copy(g.stops.begin(), g.stops.end(), slot.key.stops.begin());
  slot.used = true;
  out = slot.ramp;
}

}  // namespace orv::render
