// Lazy canvases: the start, append and settle rules, the limits, the trace that keeps recorded
// sources alive, and the same random sequence of copies and fills through every path (at once,
// behind busy planes, recorded, recorded under SWDM_NO_LAZY and SWDM_LAZY_VERIFY) against the
// scalar reference.

#include "runtime/drawing/lazy_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/drawing/copy_test_base.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/files/settings.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using testing::bitmap;
using testing::call;
using testing::i;
using testing::pixel32;
using testing::plane;
using testing::point;
using testing::rect;
using testing::ref_copy;
using testing::ref_of;
using testing::RefPlane;
using testing::set_plane;
using testing::store;
using testing::u;

class BitmapDataLazyTest : public testing::CopyTestBase {
 protected:
  void SetUp() override {
    CopyTestBase::SetUp();
    render::gpu::gpu_renderer_in_use.store(true);
    files::settings().lanczos.store(false);
  }
  void TearDown() override {
    files::settings().lanczos.store(true);
    CopyTestBase::TearDown();
  }
};

NativeResult copy(Value d, Value s, Value r, Value p, Value alpha = abi::kNull, Value ap = abi::kNull,
                  bool merge = true) {
  return call(d, "copyPixels", {s, r, p, alpha, ap, abi::box_boolean(merge)});
}

NativeResult clear(Value b, std::uint32_t colour = 0) {
  const BitmapStore& s = store(b);
  return call(b, "fillRect", {rect(0, 0, s.width, s.height), u(colour)});
}

Value sprite(std::uint32_t seed) {
  const Value b = bitmap(8, 6, true, 0);
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> p(48);
  for (std::uint32_t& v : p) v = rng() % 3 == 0 ? 0 : premultiply_argb(rng() | 0x20000000u);
  set_plane(b, p);
  return b;
}

TEST_F(BitmapDataLazyTest, CanvasIsRecordedThenComposedOnRead) {
  const Value canvas = bitmap(40, 30, true, 0xFF00FF00);
  const Value s = sprite(3);
  ASSERT_EQ(clear(canvas).threw, 0u);
  RefPlane want{40, 30, false, std::vector<std::uint32_t>(1200, 0)};
  for (int k = 0; k < 100; ++k) {
    ASSERT_EQ(copy(canvas, s, rect(0, 0, 8, 6), point(k % 37 - 3, k % 29 - 2)).threw, 0u);
    ref_copy(want, ref_of(s), 0, 0, 8, 6, k % 37 - 3, k % 29 - 2, nullptr, 0, 0, true);
  }
  BitmapStore& c = store(canvas);
  EXPECT_EQ(c.lazy, 1);
  ASSERT_TRUE(c.recorded);
  EXPECT_EQ(c.recorded->ops.size(), 100u);
  EXPECT_TRUE(lazy_bitmap_is_current(c));
  startup::BitmapFigures fig;
  ASSERT_TRUE(startup::mem_report_hooks().bitmap_figures(object::as_object(canvas), &fig));
  EXPECT_TRUE(fig.has_log);
  EXPECT_EQ(fig.log_length, 100u);
  EXPECT_EQ(c.plane.v, std::vector<std::uint32_t>(1200, 0xFF00FF00));  // untouched
  const std::uint64_t replays = replay_count();
  const std::uint32_t at = pixel32(canvas, 5, 5);
  EXPECT_EQ(replay_count() - replays, 1u);
  EXPECT_EQ(c.lazy, 0);
  EXPECT_EQ(c.plane.v, want.p);
  EXPECT_EQ(at, unpremultiply_argb(want.p[5 * 40 + 5]));
  ASSERT_TRUE(c.recorded);  // kept as a description
  EXPECT_EQ(c.recorded->ops.size(), 100u);
}

TEST_F(BitmapDataLazyTest, WhatStartsAndExtendsAList) {
  // An opaque bitmap records nothing and is filled at once.
  const Value opaque = bitmap(6, 4, false, 0xFF123456);
  ASSERT_EQ(clear(opaque).threw, 0u);
  EXPECT_FALSE(store(opaque).recorded);
  EXPECT_EQ(plane(opaque), std::vector<std::uint32_t>(24, 0xFF000000u));
  // Without a list a partial fill records nothing; with one it is appended as a fill.
  const Value b = bitmap(6, 4, true, 0);
  ASSERT_EQ(call(b, "fillRect", {rect(1, 0, 5, 4), u(0xFF0000FF)}).threw, 0u);
  EXPECT_FALSE(store(b).recorded);
  ASSERT_EQ(clear(b, 0x80FFFFFF).threw, 0u);
  ASSERT_TRUE(store(b).recorded);
  const std::uint64_t serial = store(b).recorded->serial;
  EXPECT_EQ(store(b).recorded->base_colour, premultiply_argb(0x80FFFFFF));
  ASSERT_EQ(call(b, "fillRect", {rect(1, 0, 5, 4), u(0xFF0000FF)}).threw, 0u);
  ASSERT_EQ(call(b, "setPixel32", {i(0), i(3), u(0xFFFF0000)}).threw, 0u);
  ASSERT_TRUE(store(b).recorded);
  EXPECT_EQ(store(b).recorded->serial, serial);
  ASSERT_EQ(store(b).recorded->ops.size(), 2u);
  const RecordedOp& f = store(b).recorded->ops[0];
  EXPECT_EQ(f.kind, kRecordedFill);
  EXPECT_EQ((std::array{f.fill.x0, f.fill.y0, f.fill.x1, f.fill.y1}), (std::array{1, 0, 6, 4}));
  EXPECT_EQ(store(b).recorded->ops[1].fill.x1, 1);
  EXPECT_EQ(pixel32(b, 0, 0), unpremultiply_argb(premultiply_argb(0x80FFFFFF)));
  EXPECT_EQ(pixel32(b, 0, 3), 0xFFFF0000u);
  EXPECT_EQ(pixel32(b, 3, 2), 0xFF0000FFu);
  // Without the GPU renderer nothing is recorded.
  render::gpu::gpu_renderer_in_use.store(false);
  const Value cpu = bitmap(6, 4, true, 0);
  ASSERT_EQ(clear(cpu).threw, 0u);
  EXPECT_FALSE(store(cpu).recorded);
}

TEST_F(BitmapDataLazyTest, Limits) {
  const Value s = sprite(5);
  PixelWorkState& pw = pixel_work_state();
  const std::uint64_t frame = pw.frame;
  // Begun at frame 10: extended at frame 18, materialised and dropped on the append at 19.
  pw.frame = 10;
  const Value canvas = bitmap(20, 20, true, 0);
  ASSERT_EQ(clear(canvas).threw, 0u);
  pw.frame = 18;
  ASSERT_EQ(copy(canvas, s, rect(0, 0, 8, 6), point(1, 1)).threw, 0u);
  ASSERT_TRUE(store(canvas).recorded);
  EXPECT_EQ(store(canvas).recorded->ops.size(), 1u);
  pw.frame = 19;
  EXPECT_FALSE(lazy_bitmap_is_current(store(canvas)));
  ASSERT_EQ(copy(canvas, s, rect(0, 0, 8, 6), point(9, 9)).threw, 0u);
  EXPECT_FALSE(store(canvas).recorded);
  EXPECT_EQ(store(canvas).lazy, 0);
  RefPlane want{20, 20, false, std::vector<std::uint32_t>(400, 0)};
  ref_copy(want, ref_of(s), 0, 0, 8, 6, 1, 1, nullptr, 0, 0, true);
  ref_copy(want, ref_of(s), 0, 0, 8, 6, 9, 9, nullptr, 0, 0, true);
  EXPECT_EQ(plane(canvas), want.p);
  pw.frame = frame;

  // 65535 ops take one more; 65536 make the next append materialise first.
  const Value big = bitmap(4, 4, true, 0);
  ASSERT_EQ(clear(big).threw, 0u);
  RecordedOps& list = *store(big).recorded;
  for (std::size_t k = 0; k < kMaxRecordedOps; ++k) push_recorded_op(&list, RecordedOp::make_fill(0, 0, 1, 1, 0x01010101));
  ASSERT_EQ(call(big, "setPixel32", {i(1), i(1), u(0xFF00FF00)}).threw, 0u);
  ASSERT_TRUE(store(big).recorded);
  EXPECT_EQ(store(big).recorded->ops.size(), kMaxRecordedOps + 1);
  EXPECT_EQ(store(big).lazy, 1);
  EXPECT_FALSE(lazy_bitmap_is_current(store(big)));
  ASSERT_EQ(call(big, "setPixel32", {i(2), i(2), u(0xFF0000FF)}).threw, 0u);
  EXPECT_FALSE(store(big).recorded);
  EXPECT_EQ(store(big).lazy, 0);
  EXPECT_EQ(pixel32(big, 0, 0), 0x01010101u == 0 ? 0u : unpremultiply_argb(0x01010101));
  EXPECT_EQ(pixel32(big, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(pixel32(big, 2, 2), 0xFF0000FFu);
}

// A copy from A into lazy B, then a fill on A: B is settled first and shows A's old pixels. With
// an epoch that began at 0 the stamp would read "never" and B would replay A's new pixels; so
// the first case runs on a thread of its own, whose epoch has never moved.
TEST_F(BitmapDataLazyTest, WritingARecordedSourceSettlesFirst) {
  const Value a = bitmap(4, 4, true, 0xFFFF0000);
  const Value b = bitmap(4, 4, true, 0);
  std::thread fresh([&] {
    object::bind_script_thread();
    ASSERT_EQ(clear(b).threw, 0u);
    ASSERT_EQ(copy(b, a, rect(0, 0, 4, 4), point(0, 0)).threw, 0u);
    EXPECT_NE(store(a).settle_epoch, 0u);
    EXPECT_EQ(store(b).lazy, 1);
    EXPECT_TRUE(lazy_bitmap_is_current(store(b)));
    ASSERT_EQ(call(a, "fillRect", {rect(0, 0, 4, 4), u(0xFF0000FF)}).threw, 0u);
    EXPECT_EQ(store(b).lazy, 0);
    EXPECT_FALSE(lazy_bitmap_is_current(store(b)));
    EXPECT_EQ(pixel32(b, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(pixel32(a, 2, 2), 0xFF0000FFu);
  });
  fresh.join();
  object::bind_script_thread();
  // The same through setPixel32, copyPixels into the source and copyChannel on it.
  const std::vector<std::pair<const char*, std::vector<Value>>> writers = {
      {"setPixel32", {i(1), i(1), u(0xFF00FF00)}},
      {"copyPixels", {bitmap(4, 4, false, 0xFF00FF00), rect(0, 0, 4, 4), point(0, 0)}},
      {"colorTransform", {rect(0, 0, 4, 4), builtins::testing::construct("flash.geom::ColorTransform").value}},
  };
  for (const auto& [member, args] : writers) {
    SCOPED_TRACE(member);
    const Value src = bitmap(4, 4, true, 0xFFFF0000);
    const Value dst = bitmap(4, 4, true, 0);
    ASSERT_EQ(clear(dst).threw, 0u);
    ASSERT_EQ(copy(dst, src, rect(0, 0, 4, 4), point(0, 0)).threw, 0u);
    ASSERT_EQ(call(src, member, args).threw, 0u);
    EXPECT_EQ(store(dst).lazy, 0);
    EXPECT_EQ(pixel32(dst, 1, 1), 0xFFFF0000u);
  }
}

TEST_F(BitmapDataLazyTest, RecordedSourcesStayAlive) {
  memory::collector_config().serial = true;
  const Value canvas = bitmap(8, 8, true, 0);
  builtins::bind_global(object::intern_str("heldCanvas"), object::NS_PUBLIC, canvas);
  ASSERT_EQ(clear(canvas).threw, 0u);
  const object::AsObject* src = nullptr;
  {
    const Value s = bitmap(2, 2, true, 0xFF336699);
    src = object::as_object(s);
    ASSERT_EQ(copy(canvas, s, rect(0, 0, 2, 2), point(3, 3)).threw, 0u);
  }
  ASSERT_TRUE(memory::collect().has_value());
  memory::finish_sweep(true);
  memory::wait_for_gc_free();
  const auto& l = object::heap().objects;
  EXPECT_NE(std::find(l.begin(), l.end(), src), l.end());
  EXPECT_EQ(pixel32(canvas, 4, 4), 0xFF336699u);
  memory::collector_config() = memory::config_from_switches();
}

// One seeded sequence: each frame clears the canvas, then copies from sheets (with alpha
// bitmaps, onto itself, with and without mergeAlpha), fills and sets pixels on it, and now and
// then changes a sheet. Returns the canvas as every reader sees it, checked against the
// reference on the way.
enum class Path { kAtOnce, kBusy, kHi, kHiBusy, kLazy, kNoLazy, kVerify };

// A high-resolution copy at an integer scale, made from the pixels by nearest sampling.
void give_copy(Value b, std::uint32_t scale) {
  BitmapStore& s = store(b);
  auto hi = std::make_unique<HiBacking>();
  hi->width = s.width * scale;
  hi->height = s.height * scale;
  hi->scale_x = hi->scale_y = scale;
  hi->plane = render::PlaneBuffer{render::PixelVector(std::uint64_t{hi->width} * hi->height, 0)};
  adopt_hi_backing(s, std::move(hi));
  draw_resampled(s, {0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)});
}

// The copy's pixels; each must be the pixel under it, since every source is sampled at
// whole-pixel positions.
std::vector<std::uint32_t> copy_plane(Value b) {
  if (pixel_ops_pending()) flush_pixel_ops();
  render::submit_open_batches();
  BitmapStore& s = store(b);
  EXPECT_TRUE(s.hi);
  if (!s.hi) return {};
  render::wait_plane_writers(s.plane);
  render::wait_plane_writers(s.hi->plane);
  const auto k = static_cast<std::uint32_t>(s.hi->scale_x);
  std::uint64_t wrong = 0;
  for (std::uint32_t y = 0; y < s.hi->height; ++y) {
    for (std::uint32_t x = 0; x < s.hi->width; ++x) {
      wrong += s.hi->plane.v[std::uint64_t{y} * s.hi->width + x] != s.plane.v[std::uint64_t{y / k} * s.width + x / k];
    }
  }
  EXPECT_EQ(wrong, 0u);
  return std::vector<std::uint32_t>(s.hi->plane.v.begin(), s.hi->plane.v.end());
}

std::vector<std::uint32_t> run_sequence(Path path, std::vector<std::uint32_t>* hi_out = nullptr) {
  render::gpu::gpu_renderer_in_use.store(path >= Path::kLazy);
  const bool busy = path == Path::kBusy || path == Path::kHiBusy;
  set_lazy_modes({path == Path::kNoLazy, path == Path::kVerify});
  std::mt19937 rng(91);
  const auto pick = [&rng](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
  };
  const Value canvas = bitmap(37, 23, true, 0);
  const Value sheets[] = {sprite(1), bitmap(13, 11, false, 0xFF808080), sprite(2)};
  set_plane(sheets[1], [] {
    std::vector<std::uint32_t> p(143);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = 0xFF000000u | static_cast<std::uint32_t>(k * 0x10305u);
    return p;
  }());
  const Value alpha = sprite(9);
  if (path == Path::kHi || path == Path::kHiBusy) {
    for (const Value b : {canvas, sheets[0], sheets[2], alpha}) give_copy(b, 2);
  }
  RefPlane want{37, 23, false, std::vector<std::uint32_t>(37 * 23, 0)};
  std::vector<std::uint32_t> out;
  for (int frame = 0; frame < 4; ++frame) {
    const std::uint32_t base = frame % 2 == 0 ? 0 : 0x40204080;
    EXPECT_EQ(clear(canvas, base).threw, 0u);
    std::fill(want.p.begin(), want.p.end(), premultiply_argb(base));
    for (int k = 0; k < 60; ++k) {
      if (busy && k % 7 == 0) {
        const Value b = k % 14 == 0 ? canvas : sheets[0];
        testing::keep_busy(b);
        if (store(b).hi) testing::keep_busy_plane(store(b).hi->plane, store(b).hi->width, store(b).hi->height);
      }
      const int what = pick(0, 19);
      const std::int32_t x = pick(-6, 14), y = pick(-6, 12), w = pick(-1, 15), h = pick(-1, 12);
      const std::int32_t dx = pick(-8, 38), dy = pick(-8, 24);
      if (what == 0) {
        const std::uint32_t c = static_cast<std::uint32_t>(rng());
        EXPECT_EQ(call(canvas, "fillRect", {rect(x, y, w, h), u(c)}).threw, 0u);
        for (std::int64_t yy = std::max(0, y); yy < std::min(23, y + h); ++yy) {
          for (std::int64_t xx = std::max(0, x); xx < std::min(37, x + w); ++xx) want.p[yy * 37 + xx] = premultiply_argb(c);
        }
      } else if (what == 1) {
        const std::uint32_t c = static_cast<std::uint32_t>(rng());
        EXPECT_EQ(call(canvas, "setPixel32", {i(dx), i(dy), u(c)}).threw, 0u);
        if (want.inside(dx, dy)) want.p[dy * 37 + dx] = premultiply_argb(c);
      } else if (what == 2) {
        // A sheet changes: a canvas that read it must show its old pixels.
        const std::uint32_t c = premultiply_argb(static_cast<std::uint32_t>(rng()));
        EXPECT_EQ(call(sheets[2], "fillRect", {rect(x, y, 4, 4), u(c)}).threw, 0u);
      } else {
        const bool self = what == 3, with_alpha = what >= 16;
        const bool merge = (what % 2) == 0;
        const Value src = self ? canvas : sheets[what % 3];
        const RefPlane s = self ? want : ref_of(src);
        const RefPlane a = ref_of(alpha);
        const std::int32_t ax = pick(-3, 6), ay = pick(-3, 4);
        EXPECT_EQ(copy(canvas, src, rect(x, y, w, h), point(dx, dy), with_alpha ? alpha : abi::kNull,
                       with_alpha ? point(ax, ay) : abi::kNull, merge)
                      .threw,
                  0u);
        ref_copy(want, s, x, y, w, h, dx, dy, with_alpha ? &a : nullptr, ax, ay, merge);
      }
    }
    // What a reader sees at the end of the frame.
    out.push_back(pixel32(canvas, frame, frame));
    std::vector<std::uint32_t> got = plane(canvas);
    EXPECT_EQ(got, want.p) << "frame " << frame;
    out.insert(out.end(), got.begin(), got.end());
    if (hi_out != nullptr) {
      const std::vector<std::uint32_t> h = copy_plane(canvas);
      hi_out->insert(hi_out->end(), h.begin(), h.end());
    }
  }
  return out;
}

TEST_F(BitmapDataLazyTest, PathsAgree) {
  const std::vector<std::uint32_t> at_once = run_sequence(Path::kAtOnce);
  EXPECT_EQ(run_sequence(Path::kBusy), at_once);
  std::vector<std::uint32_t> hi_idle, hi_busy;
  EXPECT_EQ(run_sequence(Path::kHi, &hi_idle), at_once);
  EXPECT_EQ(run_sequence(Path::kHiBusy, &hi_busy), at_once);
  EXPECT_EQ(hi_idle, hi_busy);
  EXPECT_EQ(run_sequence(Path::kLazy), at_once);
  EXPECT_EQ(run_sequence(Path::kNoLazy), at_once);
  ::testing::internal::CaptureStderr();
  const std::vector<std::uint32_t> verified = run_sequence(Path::kVerify);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(verified, at_once);
  EXPECT_EQ(printed.find("[lazy]"), std::string::npos) << printed;
}

std::uint64_t queued_on(const BitmapStore& s) {
  if (!pixel_ops_pending()) return 0;
  const PixelOpQueue& q = pixel_op_queue();
  return static_cast<std::uint64_t>(
      std::count_if(q.ops.begin(), q.ops.end(), [&](const PendingPixelOp& op) { return q.targets[op.target].store == &s; }));
}

// A whole clear that starts a list replaces the bitmap: what this thread queued on it (its own
// plane and its copy) is dropped and the clear itself is only recorded. Under SWDM_LAZY_VERIFY
// both are kept and the clear is also done at once. Work queued on other bitmaps always stays.
TEST_F(BitmapDataLazyTest, AWholeClearDropsTheQueuedWorkOnItsBitmap) {
  const struct Case {
    bool verify;
    std::uint64_t ops_after_clear;   // on the canvas: two per fill with a copy
    std::uint32_t plane_after_flush;  // the canvas's plane before anybody reads it
  } cases[] = {
      {false, 0, 0xFF00FF00u},                      // the queued fill was dropped, the clear skipped
      {true, 4, premultiply_argb(0x80FFFFFFu)},     // both ran
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verify ? "verify" : "lazy");
    set_lazy_modes({false, c.verify});
    const Value canvas = bitmap(40, 30, true, 0xFF00FF00);
    const Value other = bitmap(40, 30, true, 0xFF00FF00);
    give_copy(canvas, 2);
    give_copy(other, 2);
    ASSERT_EQ(call(canvas, "fillRect", {rect(3, 4, 10, 10), u(0xFFFF0000)}).threw, 0u);
    ASSERT_EQ(call(other, "fillRect", {rect(3, 4, 10, 10), u(0xFFFF0000)}).threw, 0u);
    ASSERT_EQ(queued_on(store(canvas)), 2u);
    ASSERT_EQ(clear(canvas, 0x80FFFFFF).threw, 0u);
    EXPECT_EQ(store(canvas).lazy, 1);
    EXPECT_EQ(queued_on(store(canvas)), c.ops_after_clear);
    EXPECT_EQ(queued_on(store(other)), 2u);
    flush_pixel_ops();
    EXPECT_EQ(plane(canvas), std::vector<std::uint32_t>(1200, c.plane_after_flush));
    // Every reader sees the clear colour, in the pixels and in the copy alike.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pixel32(canvas, 5, 5), unpremultiply_argb(premultiply_argb(0x80FFFFFFu)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[lazy]"), std::string::npos);
    EXPECT_EQ(plane(canvas), std::vector<std::uint32_t>(1200, premultiply_argb(0x80FFFFFFu)));
    EXPECT_EQ(copy_plane(canvas), std::vector<std::uint32_t>(4800, premultiply_argb(0x80FFFFFFu)));
    EXPECT_EQ(pixel32(other, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(pixel32(other, 2, 5), 0xFF00FF00u);
  }
}

TEST_F(BitmapDataLazyTest, VerifyReportsAReplayThatDiffers) {
  set_lazy_modes({false, true});
  const Value s = bitmap(2, 2, true, 0xFF00FF00);
  const Value canvas = bitmap(4, 4, true, 0);
  ASSERT_EQ(clear(canvas).threw, 0u);
  ASSERT_EQ(copy(canvas, s, rect(0, 0, 2, 2), point(1, 1)).threw, 0u);
  // Pixels changed behind the list's back make the replay differ.
  store(canvas).plane.v[0] = 0x12345678;
  ::testing::internal::CaptureStderr();
  (void)pixel32(canvas, 0, 0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[lazy]   copy from 2x2 hi false same version true (0,0,2,2) to (1,1) in"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("[lazy] 4x4 replay differs: 1 pixels, 0 copy pixels (1 ops: 1 copies, 1 blending, 0 with "
                         "alpha; hi none)"),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace orv::drawing
