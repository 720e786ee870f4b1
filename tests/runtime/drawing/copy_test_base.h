#pragma once

// What the copyPixels, copyChannel and lazy canvas tests share: bitmaps made through the
// constructor, direct plane access, and a scalar reference of copyPixels over plain arrays
// written from the copy row rule and the alpha multiplication.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/plane_batch.h"

namespace orv::drawing::testing {

using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;

inline Value point(double x, double y) {
  return construct("flash.geom::Point", {num(x), num(y)}).value;
}

inline BitmapStore& store(Value b) { return *bitmap_store_of(b); }

inline std::vector<std::uint32_t> plane(Value b) {
  BitmapStore& s = store(b);
  render::wait_plane_writers(s.plane);
  return std::vector<std::uint32_t>(s.plane.v.begin(), s.plane.v.end());
}

inline void set_plane(Value b, const std::vector<std::uint32_t>& p) {
  BitmapStore& s = store(b);
  render::wait_plane_idle(s.plane);
  std::copy(p.begin(), p.end(), s.plane.v.begin());
}

inline std::uint32_t pixel32(Value b, std::int32_t x, std::int32_t y) {
  const abi::NativeResult r = call(b, "getPixel32", {i(x), i(y)});
  EXPECT_EQ(r.threw, 0u);
  return abi::is_int(r.value) ? static_cast<std::uint32_t>(abi::as_int(r.value))
                              : static_cast<std::uint32_t>(abi::as_double(r.value));
}

// Keeps a plane busy for a while with a job that writes nothing.
inline void keep_busy(Value b) {
  BitmapStore& s = store(b);
  render::queue_batch_op(s.plane, s.width, s.height, {}, 1, true,
                         [](const render::BandView&, std::span<const render::PlaneView>) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(3));
                         });
  render::submit_open_batches();
}

inline void keep_busy_plane(render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h) {
  render::queue_batch_op(plane, w, h, {}, 1, true, [](const render::BandView&, std::span<const render::PlaneView>) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  });
  render::submit_open_batches();
}

// A bitmap as plain numbers.
struct RefPlane {
  std::int64_t w = 0, h = 0;
  bool opaque = false;
  std::vector<std::uint32_t> p;
  bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  std::uint32_t at(std::int64_t x, std::int64_t y) const { return p[static_cast<std::size_t>(y * w + x)]; }
};

inline RefPlane ref_of(Value b) {
  const BitmapStore& s = store(b);
  return {s.width, s.height, s.transparent == 0, plane(b)};
}

inline std::uint32_t ref_channels(std::uint32_t p, std::uint32_t v) {
  std::uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= ((((p >> (8 * c)) & 0xFF) * v + 127) / 255) << (8 * c);
  return out;
}

// copyPixels pixel by pixel: every source pixel of the rectangle whose source and destination
// positions both exist is multiplied by the alpha bitmap's alpha (0 outside it), then written
// plainly or blended with k = 256 - alpha, alpha forced on an opaque destination.
inline void ref_copy(RefPlane& d, RefPlane s, std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh,
                     std::int64_t dx, std::int64_t dy, const RefPlane* a, std::int64_t ax, std::int64_t ay,
                     bool merge) {
  const bool blend = merge && (!s.opaque || a != nullptr);
  for (std::int64_t j = 0; j < sh; ++j) {
    for (std::int64_t k = 0; k < sw; ++k) {
      if (!s.inside(sx + k, sy + j) || !d.inside(dx + k, dy + j)) continue;
      std::uint32_t v = s.at(sx + k, sy + j);
      if (a != nullptr) v = ref_channels(v, a->inside(ax + k, ay + j) ? a->at(ax + k, ay + j) >> 24 : 0);
      std::uint32_t& out = d.p[static_cast<std::size_t>((dy + j) * d.w + dx + k)];
      if (blend) {
        const std::uint32_t f = 256 - (v >> 24);
        std::uint32_t r = 0;
        for (int c = 0; c < 4; ++c) {
          const std::uint32_t ch = ((v >> (8 * c)) & 0xFF) + ((((out >> (8 * c)) & 0xFF) * f) >> 8);
          r |= std::min<std::uint32_t>(ch, 255) << (8 * c);
        }
        v = r;
      }
      out = d.opaque ? (v | 0xFF000000u) : v;
    }
  }
}

// Each test sets the GPU flag and the lazy switches it needs and leaves them off.
class CopyTestBase : public BitmapTestBase {
 protected:
  void TearDown() override {
    render::gpu::gpu_renderer_in_use.store(false);
    set_lazy_modes({});
    settle_pending_bitmaps();
    BitmapTestBase::TearDown();
  }
};

}  // namespace orv::drawing::testing
