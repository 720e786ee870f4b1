/*
 * Draws pixels, coverages and colour transforms from one seeded generator, for tests that compare
 * pixel code with references. Each drawing method advances the shared rng_, so the same seed and
 * the same order of calls give the same sequence again, and an added call shifts the later values.
 * to_reference turns a drawn transform into the form the reference composer takes.
 */
#pragma once

#include <cstdint>
#include <random>

#include "runtime/render/color_transform.h"
#include "support/reference_composer.h"

// Random inputs for the pixel tests: premultiplied pixels that favour the edge values (alpha
// 0 and 255, the zero word, colour equal to alpha), and colour transforms of every class.
namespace orv::render::test_fuzz {

class PixelFuzz {
 public:
  explicit PixelFuzz(std::uint64_t seed) : rng_(seed) {}

  std::uint32_t byte() { return static_cast<std::uint32_t>(rng_() & 0xFF); }
  // n must not be 0; the result is 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }

  std::uint32_t premultiplied() {
    std::uint32_t a = byte();
    switch (below(8)) {
      case 0: return 0;
      case 1: a = 255; break;
      case 2: a = 0; break;
      default: break;
    }
    // Drawing at most a keeps the pixel validly premultiplied, and about one colour in ten is set
    // to alpha on purpose.
    auto colour = [&] {
      if (below(10) == 0) return a;
      return a == 0 ? 0u : static_cast<std::uint32_t>(below(a + 1));
    };
    const std::uint32_t r = colour(), g = colour(), b = colour();
    return (a << 24) | (r << 16) | (g << 8) | b;
  }

  // Coverage in (0, 1] with the edges and a few values just below 1.
  float coverage() {
    switch (below(6)) {
      case 0: return 1.0f;
      case 1: return 0.999f;
      // The added 1e-7 keeps a drawn 0 from becoming zero coverage.
      case 2: return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_) + 1e-7f;
      default: return std::uniform_real_distribution<float>(1e-4f, 1.0f)(rng_);
    }
  }

  RenderColorTransform transform() {
    RenderColorTransform ct;
    // The widest range is -65536 to 65536 with both ends included, since below(131073) yields at
    // most 131072.
    auto mul = [&] {
      switch (below(4)) {
        case 0: return 256;
        case 1: return static_cast<std::int32_t>(below(600)) - 100;
        case 2: return static_cast<std::int32_t>(below(131073)) - 65536;
        default: return static_cast<std::int32_t>(below(512));
      }
    };
    auto off = [&] {
      switch (below(3)) {
        case 0: return 0;
        case 1: return static_cast<std::int32_t>(below(600)) - 300;
        default: return static_cast<std::int32_t>(below(131073)) - 65536;
      }
    };
    // About a third of the results each: untouched, alpha factor only, and all eight fields drawn.
    switch (below(3)) {
      case 0: return ct;                     // identity
      case 1: ct.mul_a = mul(); return ct;   // alpha-only
      default: break;
    }
    ct.mul_r = mul(), ct.mul_g = mul(), ct.mul_b = mul(), ct.mul_a = mul();
    ct.off_r = off(), ct.off_g = off(), ct.off_b = off(), ct.off_a = off();
    return ct;
  }

 private:
  std::mt19937_64 rng_;
};

inline orv::test::reference::ColorTransform to_reference(const RenderColorTransform& ct) {
  return {{ct.mul_r, ct.mul_g, ct.mul_b, ct.mul_a}, {ct.off_r, ct.off_g, ct.off_b, ct.off_a}};
}

}  // namespace orv::render::test_fuzz
