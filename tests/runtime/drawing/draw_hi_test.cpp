// Draws into bitmaps with a high-resolution copy: a source holding vector content first gives
// the receiver a copy, drawn sharp at twice the size; the game's tree pictures are enlarged from
// the logical pixels while sharp_trees is off (the copy equals the refresh of the logical pixels
// over the source's bounds grown by 5), drawn sharp when it is on (the copy equals the same
// content drawn by a plain sprite), and a subclass of the tree class is drawn sharp either way.
// Shapes, blended groups and a static text drawn into opaque bitmaps match the frame walk, the
// text also its glyph boxes worked by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../render/scene_fixture.h"
#include "runtime/builtins/harness.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/draw.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/files/settings.h"
#include "runtime/files/start_settings.h"
#include "runtime/flash/installer.h"
#include "runtime/object/strings.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/plane_batch.h"
#include "support/text_writer.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using object::AsObject;

Value i(std::int32_t v) { return abi::box_int(v); }

class BitmapDataDrawHi : public render::testing::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The refreshes below are worked with the Lanczos setting on, as it starts.
    files::testing::restore_start_settings();
    render::set_output_scale(false, 2.0);
    // No fit above that scale: an earlier test may have left a larger one.
    render::set_output_fit(1, 1, 1, 1);
  }
  void TearDown() override {
    render::set_output_scale(false, 1.0);
    files::testing::restore_start_settings();
    SceneTest::TearDown();
  }

  static Value bitmap(std::int32_t w, std::int32_t h) {
    const NativeResult r = construct("flash.display::BitmapData", {i(w), i(h), abi::box_boolean(true), abi::box_uint(0)});
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static std::vector<std::uint32_t> copy_of(Value b) {
    if (pixel_ops_pending()) flush_pixel_ops();
    render::submit_open_batches();
    BitmapStore& s = *bitmap_store_of(b);
    EXPECT_NE(s.hi, nullptr);
    if (!s.hi) return {};
    render::wait_plane_writers(s.hi->plane);
    return s.hi->plane.v;
  }
  // A leaf bitmap with its own copy.
  static Value leaf() {
    const Value b = bitmap(12, 10);
    std::mt19937 gen(21);
    for (std::uint32_t& p : bitmap_store_of(b)->plane.v) p = 0xFF000000u | (gen() & 0xFFFFFF);
    bitmap_store_of(b)->version = 0;  // written by hand: no longer one colour
    EXPECT_TRUE(make_hi_backing(*bitmap_store_of(b)));
    return b;
  }
  static object::AsClass* sprite_class(std::string_view qualified, object::AsClass* super) {
    const std::string simple(qualified.substr(qualified.rfind(':') + 1));
    return object::new_class(object::intern_str(simple), std::string(qualified), super);
  }
  // A sprite of the class holding a Bitmap that shows `data`.
  static Value holder(object::AsClass* cls, Value data) {
    AsObject* s = flash::new_display_object(cls);
    object::AsClass* bc = flash::flash_classes().bitmap;
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    flash::new_display_node(&kind, &payload,
                            flash::NodeKind{flash::kKindBitmap, flash::BitmapKindData{data, 0, false}, {}}, false);
    place(s, object::new_object(bc, bc->instance_traits.slot_defaults, kind, payload), 0, 0);
    return object::object_value(s);
  }
  static Value translate(double tx, double ty) {
    return construct("flash.geom::Matrix", {num(1), num(0), num(0), num(1), num(tx), num(ty)}).value;
  }
};

// Library rectangles, and a group in multiply holding a rectangle in "erase" and one in normal,
// drawn into an opaque bitmap filled with the stage colour: at once (in bands), recorded behind
// a busy plane, and as the frame walk draws the same tree over that colour, the same pixels.
TEST_F(BitmapDataDrawHi, ShapesAndBlendedGroupsMatchTheFrameRendering) {
  render::set_output_scale(false, 1.0);
  constexpr std::uint32_t kStage = 0xFF8090A0u;
  AsObject* root = container(stage());
  rect(root, 1003);
  rect(root, 1001, 0.5, 0.25);  // a fractional offset: anti-aliased edges
  AsObject* group = container(root, 3, 2);
  node(group).blend_mode = 2;  // multiply
  rect(group, 1002);
  node(rect(group, 1004)).blend_mode = 11;  // erase
  rect(root, 1005, 1, 0);
  const std::vector<std::uint32_t> frame = draw(kStage);

  for (const bool busy : {false, true}) {
    const NativeResult made = construct("flash.display::BitmapData", {i(kWidth), i(kHeight), abi::box_boolean(false),
                                                                      abi::box_uint(kStage)});
    ASSERT_EQ(made.threw, 0u);
    BitmapStore& s = *bitmap_store_of(made.value);
    if (busy) {
      render::queue_batch_op(s.plane, s.width, s.height, {}, 1, true,
                             [](const render::BandView&, std::span<const render::PlaneView>) {});
    }
    ASSERT_EQ(call(made.value, "draw", {object::object_value(root)}).threw, 0u);
    render::submit_open_batches();
    render::wait_plane_writers(s.plane);
    EXPECT_TRUE(s.plane.v == frame) << (busy ? "recorded" : "at once");
  }
}

// A static text in the square-glyph font: glyph A a 10 x 10 square and B 5 x 10 at size 10,
// drawn red from x 2 and 14 on the baseline 20, so that every edge lies on a whole pixel.
class BitmapDataDrawText : public BitmapDataDrawHi {
 protected:
  static constexpr std::uint16_t kFont = 1200;
  static constexpr std::uint16_t kText = 1210;

  void add_definitions(test::SwfWriter& w) override {
    w.tag(swf::tag_code::define_font3, test::define_font_data(test::square_glyph_font(kFont, 18000, 2000)));
    w.tag(swf::tag_code::define_text, test::define_text_data(test::square_glyph_text(kText, kFont)));
  }
};

// The text, moved by (3, 2) inside a sprite, drawn into an opaque bitmap of the stage colour
// at whole-pixel offsets: at once, recorded behind a busy plane, and deferred into a large
// bitmap give the glyph boxes worked by hand, clipped at the bitmap's edges; at no offset the
// frame walk of the same sprite over that colour gives the same pixels.
TEST_F(BitmapDataDrawText, StaticTextGivesItsGlyphBoxesOnEveryPath) {
  render::set_output_scale(false, 1.0);
  constexpr std::uint32_t kStage = 0xFF8090A0u, kRed = 0xFFFF0000u;
  AsObject* root = container(stage());
  node(rect(container(root, 3, 2), kText)).kind = flash::kKindStaticText;
  const std::vector<std::uint32_t> frame = draw(kStage);

  const struct Case {
    std::int32_t tx, ty;
  } cases[] = {{0, 0}, {20, 25}, {50, 30}, {-10, -15}};
  for (const Case& c : cases) {
    // The boxes: A over x 2..12 and B over 14..19, both over y 10..20, moved by (3, 2) and the
    // offset, in a w x h bitmap.
    const auto want = [&](std::int32_t w, std::int32_t h) {
      std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, kStage);
      for (const auto& [x0, x1] : {std::pair{2, 12}, std::pair{14, 19}}) {
        for (std::int32_t y = std::max(12 + c.ty, 0); y < std::min(22 + c.ty, h); ++y) {
          for (std::int32_t x = std::max(x0 + 3 + c.tx, 0); x < std::min(x1 + 3 + c.tx, w); ++x) {
            out[static_cast<std::size_t>(y) * w + x] = kRed;
          }
        }
      }
      return out;
    };
    if (c.tx == 0 && c.ty == 0) {
      ASSERT_TRUE(frame == want(kWidth, kHeight)) << "the frame walk";
    }

    const struct Path {
      const char* name;
      std::int32_t w, h;
      bool busy;
    } paths[] = {{"at once", kWidth, kHeight, false}, {"recorded", kWidth, kHeight, true}, {"deferred", 400, 300, false}};
    for (const Path& p : paths) {
      const NativeResult made =
          construct("flash.display::BitmapData", {i(p.w), i(p.h), abi::box_boolean(false), abi::box_uint(kStage)});
      ASSERT_EQ(made.threw, 0u);
      BitmapStore& s = *bitmap_store_of(made.value);
      if (p.busy) {
        render::queue_batch_op(s.plane, s.width, s.height, {}, 1, true,
                               [](const render::BandView&, std::span<const render::PlaneView>) {});
      }
      ASSERT_EQ(call(made.value, "draw", {object::object_value(root), translate(c.tx, c.ty)}).threw, 0u);
      if (pixel_ops_pending()) flush_pixel_ops();
      render::submit_open_batches();
      render::wait_plane_writers(s.plane);
      EXPECT_TRUE(s.plane.v == want(p.w, p.h)) << p.name << " at " << c.tx << "," << c.ty;
    }
  }
}

TEST_F(BitmapDataDrawHi, TreePicturesAreEnlargedUnlessSharpTreesIsOn) {
  object::AsClass* sprite = flash::flash_classes().sprite;
  object::AsClass* tree = sprite_class(kTreePartsClass, sprite);
  object::AsClass* sub = sprite_class("com.velq.games.swdm.steam.mcDyn::McTreePartsTall", tree);
  const Value data = leaf();
  const Value plain_src = holder(sprite, data);
  const Value tree_src = holder(tree, data), sub_src = holder(sub, data);
  ASSERT_TRUE(is_tree_parts(tree_src));
  ASSERT_FALSE(is_tree_parts(sub_src));

  const auto drawn = [&](Value source) {
    const Value b = bitmap(60, 40);
    EXPECT_TRUE(make_hi_backing(*bitmap_store_of(b)));
    EXPECT_EQ(call(b, "draw", {source, translate(7, 6)}).threw, 0u);
    return b;
  };
  const std::vector<std::uint32_t> sharp = copy_of(drawn(plain_src));

  for (const bool sharp_trees : {false, true}) {
    files::settings().sharp_trees.store(sharp_trees);
    const Value t = drawn(tree_src);
    const std::vector<std::uint32_t> got = copy_of(t);
    if (sharp_trees) {
      EXPECT_EQ(got, sharp);
    } else {
      // The refresh of the logical pixels over (7, 6)-(19, 16) grown by 5, into a fresh copy.
      BitmapStore ref;
      init_bitmap_data(ref, 60, 40, true, 0);
      render::wait_plane_writers(bitmap_store_of(t)->plane);
      ref.plane.v = bitmap_store_of(t)->plane.v;
      ref.version = 0;
      ASSERT_TRUE(make_hi_backing(ref));
      std::fill(ref.hi->plane.v.begin(), ref.hi->plane.v.end(), 0u);
      draw_resampled(ref, {2, 1, 24, 21});
      render::wait_plane_writers(ref.hi->plane);
      EXPECT_EQ(got, ref.hi->plane.v);
      EXPECT_NE(got, sharp);
    }
    EXPECT_EQ(copy_of(drawn(sub_src)), sharp) << sharp_trees;
  }
}

TEST_F(BitmapDataDrawHi, VectorContentFirstGivesTheReceiverACopy) {
  AsObject* c = container(stage());
  rect(c, 1001);  // red, (10, 10)-(30, 30)
  const Value b = bitmap(40, 30);
  ASSERT_EQ(call(b, "draw", {object::object_value(c), translate(-8, -9)}).threw, 0u);
  const std::vector<std::uint32_t> hi = copy_of(b);
  ASSERT_EQ(hi.size(), 80u * 60);
  // Drawn sharp at twice the size: (2, 1)-(22, 21) doubled.
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool in = x >= 4 && x < 44 && y >= 2 && y < 42;
      ASSERT_EQ(hi[y * 80 + x], in ? 0xFFFF0000u : 0u) << x << "," << y;
    }
  }
  // A bitmap without a copy as the source gives none.
  const Value plain = bitmap(20, 12);
  ASSERT_EQ(call(plain, "draw", {bitmap(4, 4)}).threw, 0u);
  EXPECT_EQ(bitmap_store_of(plain)->hi, nullptr);
}

}  // namespace
}  // namespace orv::drawing
