#pragma once

// Display trees built in-process on the Player's stage from library rectangles (solid SWF shapes
// at whole pixels), drawn by the walk into a picture, beside a reference picture composed
// rectangle by rectangle with the reference composer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "../flash/player_fixture.h"
#include "../flash/swf_tags.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/display_content.h"
#include "runtime/render/frame.h"
#include "runtime/render/probes.h"
#include "runtime/render/render_context.h"
#include "runtime/render/walk.h"
#include "support/reference_composer.h"
#include "support/shape_writer.h"

namespace orv::render::testing {

namespace ref = test::reference;
using flash::AsObject;
using flash::DisplayNode;

// The library rectangles: id, box in pixels and straight colour. Ids are kept apart from other
// tests' library shapes, since the shape cache is process-wide.
struct LibraryRect {
  std::uint16_t id;
  std::int32_t x0, y0, x1, y1;
  std::uint32_t argb;
};
inline constexpr LibraryRect kRects[] = {
    {1001, 10, 10, 30, 30, 0xFFFF0000u},  // red
    {1002, 20, 20, 40, 40, 0xFF0000FFu},  // blue, overlapping red
    {1003, 0, 0, 64, 48, 0xFF00FF00u},    // green, the whole scene
    {1004, 25, 5, 45, 25, 0x80FFFF00u},   // half-transparent yellow
    {1005, 5, 15, 60, 35, 0xFF202020u},   // dark band
    {1006, 200, 200, 210, 210, 0xFFFFFFFFu},  // far outside the scene
};

inline const LibraryRect& rect_of(std::uint16_t id) {
  for (const LibraryRect& r : kRects) {
    if (r.id == id) return r;
  }
  return kRects[0];
}

// The premultiplied pixel of a straight colour, as a solid fill stores it.
inline std::uint32_t premultiplied(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  return ref::make_pixel(a, ref::div255(((argb >> 16) & 0xFF) * a), ref::div255(((argb >> 8) & 0xFF) * a),
                         ref::div255((argb & 0xFF) * a));
}

class SceneTest : public flash::testing::PlayerTest {
 protected:
  static constexpr std::int32_t kWidth = 64;
  static constexpr std::int32_t kHeight = 48;

  void SetUp() override {
    PlayerTest::SetUp();
    drawing::install_drawing_hooks();
    install_render_probes();
    test::SwfWriter w;
    w.x_max = kWidth * 20;
    w.y_max = kHeight * 20;
    for (const LibraryRect& r : kRects) {
      const swf::FillStyle fill =
          test::solid_fill(static_cast<std::uint8_t>(r.argb >> 16), static_cast<std::uint8_t>(r.argb >> 8),
                           static_cast<std::uint8_t>(r.argb), static_cast<std::uint8_t>(r.argb >> 24));
      w.tag(swf::tag_code::define_shape3,
            test::define_shape_data(test::rect_shape(r.id, swf::Rect{r.x0 * 20, r.x1 * 20, r.y0 * 20, r.y1 * 20}, fill)));
    }
    add_definitions(w);
    flash::testing::load_library(w);
  }
  void TearDown() override {
    flash::display_content_probes() = {};
    flash::reset_asset_library();
    PlayerTest::TearDown();
  }
  // Further library definitions of a test.
  virtual void add_definitions(test::SwfWriter&) {}

  static AsObject* container(AsObject* parent, double x = 0, double y = 0) { return place(parent, sprite(), x, y); }
  static AsObject* rect(AsObject* parent, std::uint16_t id, double x = 0, double y = 0) {
    AsObject* o = shape();
    flash::display_node_of(o).character_id = id;
    return place(parent, o, x, y);
  }
  static AsObject* place(AsObject* parent, AsObject* o, double x, double y) {
    DisplayNode& n = flash::display_node_of(o);
    n.matrix.tx = x;
    n.matrix.ty = y;
    DisplayNode& p = flash::display_node_of(parent);
    n.depth = static_cast<std::int32_t>(p.children.size()) + 1;
    p.children.push_back(o);
    n.parent = parent;
    return o;
  }
  static DisplayNode& node(AsObject* o) { return flash::display_node_of(o); }
  static void set_mask(AsObject* o, AsObject* mask) {
    node(o).mask = mask;
    node(mask).is_mask = true;
  }

  // The stage drawn into a picture of the background colour.
  static std::vector<std::uint32_t> draw(std::uint32_t background, RenderContext* with = nullptr,
                                         double scale = 1.0) {
    const std::int32_t w = static_cast<std::int32_t>(kWidth * scale), h = static_cast<std::int32_t>(kHeight * scale);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, background);
    TargetView target{pixels.data(), pixels.size(), 0, 0, w, h, w, 0, 0};
    RenderContext own = make_stage_context(scale, scale);
    RenderContext& ctx = with != nullptr ? *with : own;
    render_display_object(ctx, stage(), ctx.base_matrix, flash::DisplayColorTransform{}, target, true);
    return pixels;
  }

  // The reference scene.
  static ref::Picture expected(std::uint32_t background) { return ref::Picture(kWidth, kHeight, background); }
  // The source pixel composited in `mode` over the box, clipped to the picture.
  static void paint(ref::Picture& p, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                    std::uint32_t src, std::uint8_t mode = 0) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, p.height); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, p.width); ++x) {
        p.at(x, y) = ref::composite(p.at(x, y), src, 1.0f, mode);
      }
    }
  }
  // A library rectangle moved by (dx, dy), drawn straight into the scene.
  static void paint_rect(ref::Picture& p, std::uint16_t id, std::int64_t dx = 0, std::int64_t dy = 0) {
    const LibraryRect& r = rect_of(id);
    paint(p, r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy, premultiplied(r.argb));
  }
};

// The first differing pixel, or success.
inline ::testing::AssertionResult same_pixels(std::span<const std::uint32_t> got, const ref::Picture& want) {
  if (got.size() != want.pixels.size()) return ::testing::AssertionFailure() << "size " << got.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want.pixels[i]) {
      char text[64];
      std::snprintf(text, sizeof text, "is 0x%08X, want 0x%08X", got[i], want.pixels[i]);
      return ::testing::AssertionFailure() << "pixel (" << i % want.width << ", " << i / want.width << ") " << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orv::render::testing
