// A lazy canvas drawn as a Graphics bitmap fill: the preparation pass on the calling thread
// realises it once before the row bands draw it, and the picture equals the one drawn from the
// same canvas kept up to date under SWDM_NO_LAZY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/graphics_natives.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/flash/display_content.h"
#include "runtime/render/frame.h"
#include "runtime/render/gpu/limits.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::num;

abi::Value bitmap(std::int32_t w, std::int32_t h) {
  return construct("flash.display::BitmapData", {abi::box_int(w), abi::box_int(h), abi::box_boolean(true),
                                                 abi::box_uint(0)})
      .value;
}

class LazyCanvasDraw : public SceneTest {
 protected:
  void TearDown() override {
    gpu::gpu_renderer_in_use.store(false);
    drawing::set_lazy_modes({});
    drawing::settle_pending_bitmaps();
    SceneTest::TearDown();
  }
};

// Clears the canvas and stamps 40 sprites on it.
void stamp(abi::Value canvas, abi::Value sprite) {
  ASSERT_EQ(call(canvas, "fillRect", {get(canvas, "rect").value, abi::box_uint(0)}).threw, 0u);
  for (int k = 0; k < 40; ++k) {
    const abi::Value r = construct("flash.geom::Rectangle", {num(0), num(0), num(8), num(6)}).value;
    const abi::Value p = construct("flash.geom::Point", {num(k * 7 % 30 - 2), num(k * 5 % 22 - 1)}).value;
    ASSERT_EQ(call(canvas, "copyPixels", {sprite, r, p, abi::kNull, abi::kNull, abi::box_boolean(true)}).threw, 0u);
  }
}

TEST_F(LazyCanvasDraw, RealisedOnceBeforeTheBandsDraw) {
  const abi::Value sprite = bitmap(8, 6);
  drawing::BitmapStore& sp = *drawing::bitmap_store_of(sprite);
  std::mt19937 rng(4);
  for (std::uint32_t& p : sp.plane.v) p = rng() % 3 == 0 ? 0 : drawing::premultiply_argb(rng() | 0x30000000u);
  const abi::Value canvas = bitmap(32, 24);
  AsObject* shape_object = shape();
  const abi::Value g = flash::display_object_graphics_get(object::object_value(shape_object), nullptr, 0).value;
  const abi::Value fill_args[] = {canvas};
  ASSERT_EQ(drawing::graphics_begin_bitmap_fill(g, fill_args, 1).threw, 0u);
  const abi::Value rect_args[] = {num(0), num(0), num(32), num(24)};
  ASSERT_EQ(drawing::graphics_draw_rect(g, rect_args, 4).threw, 0u);
  ASSERT_EQ(drawing::graphics_end_fill(g, nullptr, 0).threw, 0u);
  place(stage(), shape_object, 5, 7);

  gpu::gpu_renderer_in_use.store(true);
  stamp(canvas, sprite);
  drawing::BitmapStore& c = *drawing::bitmap_store_of(canvas);
  ASSERT_EQ(c.lazy, 1);
  const std::uint64_t before = drawing::replay_count();
  const Picture lazy = render_stage_to_size(kWidth, kHeight, 4);
  EXPECT_EQ(drawing::replay_count() - before, 1u);
  EXPECT_EQ(c.lazy, 0);

  drawing::set_lazy_modes({true, false});
  stamp(canvas, sprite);
  ASSERT_EQ(c.lazy, 0);
  ASSERT_TRUE(c.recorded);
  const Picture plain = render_stage_to_size(kWidth, kHeight, 4);
  EXPECT_EQ(drawing::replay_count() - before, 1u);
  EXPECT_EQ(lazy, plain);
  // The canvas is in the picture: the sprites' pixels differ from the background.
  EXPECT_GT(std::count_if(lazy.begin(), lazy.end(), [&](std::uint32_t p) { return p != lazy[0]; }), 200);
}

}  // namespace
}  // namespace orv::render::testing
