// SWF outline records to RenderShapes: which fill and stroke lists each edge joins, style tables
// replaced mid-shape, glyph mode, paints that cannot be made; bounds, hit tests and the caches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "../flash/swf_tags.h"
#include "path_fixtures.h"
#include "runtime/render/shape.h"
#include "runtime/render/shape_builder.h"
#include "runtime/render/shape_cache.h"
#include "support/shape_writer.h"

namespace orv::render {
namespace {

// Expected segments are in pixels while the records are in twips, 20 to the pixel: line_by(200, 0)
// from the origin becomes line_seg(0, 0, 10, 0).
constexpr auto line_seg = testing::line_segment;

using swf::ShapeRecord;
using test::curve_by;
using test::line_by;
using test::move_to;
using test::set_styles;

swf::LineStyle line_style(std::uint16_t width_twips, std::uint16_t flags = 0, std::int16_t miter = 0) {
  swf::LineStyle s;
  s.width = width_twips;
  s.fill = test::solid_fill(0, 0, 0);
  s.flags = flags;
  s.miter_limit = miter;
  return s;
}

// The flag marks the line style as the one field present, so the current fills carry on.
ShapeRecord only_line(std::uint16_t line) {
  swf::StyleChange s{};
  s.line_style = line;
  return ShapeRecord::make(s, ShapeRecord::has_line_style);
}

// The 0 is an index into the list of replacement tables, the last argument of convert_swf_shape.
ShapeRecord new_tables() {
  swf::StyleChange s{};
  s.new_styles = 0;
  return ShapeRecord::make(s, ShapeRecord::has_new_styles);
}

// A wrong index or the wrong kind of path throws here, which fails the test instead of reading a
// bad element. The reference points into s, so the shape must outlive it.
const FillPath& fill_at(const RenderShape& s, std::size_t i) { return std::get<FillPath>(s.paths.at(i)); }
const StrokePath& stroke_at(const RenderShape& s, std::size_t i) { return std::get<StrokePath>(s.paths.at(i)); }
std::uint32_t solid_of(const Paint& p) { return std::get<SolidPaint>(p).argb; }


TEST(ShapeConversion, EdgesJoinTheFillsOnBothSidesAndTheLine) {
  const std::vector<swf::FillStyle> fills = {test::solid_fill(255, 0, 0), test::solid_fill(0, 255, 0, 128)};
  const std::vector<swf::LineStyle> lines = {line_style(40)};
  // The pen goes round a 10 pixel square: right, down, left, up. Edges that join nothing still
  // move it, which is why the last one starts at (0, 10).
  const std::vector<ShapeRecord> recs = {
      move_to(0, 0),      set_styles(1, 2, 1), line_by(200, 0),  // between 1 and 2, stroked
      set_styles(1, 1, 0), line_by(0, 200),                      // same fill both sides: nowhere
      set_styles(0, 3, 0), line_by(-200, 0),                     // style 3 does not exist
      set_styles(0, 1, 1), line_by(0, -200),                     // fill 1, line 1 again: new subpath
  };
  const RenderShape s = convert_swf_shape(fills, lines, recs, {});
  ASSERT_EQ(s.paths.size(), 3u);
  const FillPath& red = fill_at(s, 0);
  ASSERT_EQ(red.segments.size(), 2u);
  EXPECT_EQ(red.segments[0], line_seg(0, 0, 10, 0));
  // The second and third edges are missing here: one had fill 1 on both sides, the other an
  // unknown style.
  EXPECT_EQ(red.segments[1], line_seg(0, 10, 0, 0));
  EXPECT_EQ(solid_of(red.paint), 0xFFFF0000u);
  // Edges keep their drawn direction whichever side the fill is on, so winding numbers would mean
  // nothing and the even-odd rule has to apply.
  EXPECT_EQ(red.nonzero, 0);
  const FillPath& green = fill_at(s, 1);
  ASSERT_EQ(green.segments.size(), 1u);
  EXPECT_EQ(green.segments[0], line_seg(0, 0, 10, 0));  // the same direction as in fill 1
  // Paint colours have straight alpha; premultiplied, this green would be 0x80008000.
  EXPECT_EQ(solid_of(green.paint), 0x8000FF00u);
  const StrokePath& stroke = stroke_at(s, 2);
  ASSERT_EQ(stroke.subpaths.size(), 2u);
  EXPECT_EQ(stroke.subpaths[0].size(), 1u);
  EXPECT_EQ(stroke.subpaths[1].size(), 1u);
  EXPECT_EQ(stroke.style.width, 2.0);
  EXPECT_EQ(s.widest_line, 2.0);
}

TEST(ShapeConversion, SubpathsSplitAtLineChangesAndMovesOnly) {
  const std::vector<swf::LineStyle> lines = {line_style(20)};
  // A style change starts a new run even when it picks the line already in use.
  const std::vector<ShapeRecord> recs = {
      only_line(1), line_by(20, 0), curve_by(20, 0, 0, 20),  // one run
      only_line(1), line_by(0, 20),                          // same line, pen not moved: new run
      move_to(100, 100), line_by(20, 0),                     // a move: new run
  };
  const RenderShape s = convert_swf_shape({}, lines, recs, {});
  ASSERT_EQ(s.paths.size(), 1u);
  const auto& subpaths = stroke_at(s, 0).subpaths;
  ASSERT_EQ(subpaths.size(), 3u);
  ASSERT_EQ(subpaths[0].size(), 2u);
  EXPECT_EQ(subpaths[0][1].kind, PathSegment::quadratic);
  // The pen is at (1, 0) when the curve starts. The control point is relative to the pen and gives
  // (2, 0); the end point is relative to the control point and gives (2, 1).
  EXPECT_EQ(subpaths[0][1].p1, (PathPoint{2, 0}));
  EXPECT_EQ(subpaths[0][1].p2, (PathPoint{2, 1}));
  EXPECT_EQ(subpaths[2][0], line_seg(5, 5, 6, 5));
}

TEST(ShapeConversion, ReplacedTablesDrawAboveTheFirstGroup) {
  swf::StyleTables second;
  second.fill_styles = {test::solid_fill(0, 0, 255)};
  second.line_styles = {line_style(60)};
  const std::vector<swf::FillStyle> fills = {test::solid_fill(255, 0, 0)};
  const std::vector<swf::LineStyle> lines = {line_style(20)};
  // After the switch, style 1 means the first entry of the new tables: blue and 60 twips instead
  // of red and 20.
  const std::vector<ShapeRecord> recs = {
      set_styles(0, 1, 1), line_by(20, 0), line_by(0, 20), new_tables(), set_styles(0, 1, 1), line_by(-20, 0),
  };
  const RenderShape s = convert_swf_shape(fills, lines, recs, std::vector{second});
  // Within a group the fills come before the strokes, and the whole first group comes before the
  // second, so the second fill covers the first stroke.
  ASSERT_EQ(s.paths.size(), 4u);
  EXPECT_EQ(solid_of(fill_at(s, 0).paint), 0xFFFF0000u);
  EXPECT_EQ(stroke_at(s, 1).style.width, 1.0);
  EXPECT_EQ(solid_of(fill_at(s, 2).paint), 0xFF0000FFu);
  EXPECT_EQ(stroke_at(s, 3).style.width, 3.0);
  EXPECT_EQ(s.widest_line, 3.0);
}

TEST(ShapeConversion, GlyphModeFillsEverythingBlack) {
  // No tables exist, yet styles 2 and 3 are accepted, the line style adds no stroke, and the last
  // edge counts although it has the same fill on both sides. The ordinary conversion would drop
  // such an edge.
  const std::vector<ShapeRecord> recs = {set_styles(0, 2, 3), line_by(20, 0), line_by(0, 20), set_styles(1, 1, 1),
                                         line_by(-20, -20)};
  const RenderShape s = convert_swf_glyph(recs);
  ASSERT_EQ(s.paths.size(), 1u);
  EXPECT_EQ(fill_at(s, 0).segments.size(), 3u);
  EXPECT_EQ(solid_of(fill_at(s, 0).paint), 0xff000000u);
  EXPECT_TRUE(convert_swf_glyph({}).paths.empty());
}

TEST(ShapeConversion, StylesTable) {
  swf::FillStyle bitmap;
  bitmap.kind = swf::FillStyle::Kind::bitmap;
  bitmap.bitmap_id = 65535;
  // A fill whose bitmap can't be found yields no paint at all.
  EXPECT_FALSE(convert_fill_style(bitmap));

  swf::FillStyle focal;
  focal.kind = swf::FillStyle::Kind::focal_gradient;
  // Focal point is 8.8 fixed point, so -128 / 256 = -0.5; the scale below is 16.16, so 0x8000 is
  // 0.5.
  focal.focal_point = -128;
  focal.spread = 2;
  focal.interpolation = 1;
  focal.record_count = 2;
  // A record is ratio, red, green, blue, alpha; the stop has alpha moved to the top byte and isn't
  // premultiplied.
  focal.records[0] = {0, 1, 2, 3, 4};
  focal.records[1] = {255, 5, 6, 7, 8};
  focal.matrix.scale_x = 0x8000;
  focal.matrix.translate_x = 40;
  const auto g = std::get<GradientPaint>(*convert_fill_style(focal));
  EXPECT_EQ(g.kind, 1);
  EXPECT_EQ(g.focal, -0.5);
  EXPECT_EQ(g.spread, 2);
  EXPECT_EQ(g.interpolation, 1);
  EXPECT_EQ(g.stops, (std::vector<GradientStop>{{0, 0x04010203u}, {255, 0x08050607u}}));
  EXPECT_EQ(g.matrix.a, 0.5);  // not divided by 20
  // Translation is in twips, so it is divided: 40 / 20 = 2.
  EXPECT_EQ(g.matrix.tx, 2.0);

  struct Row {
    std::uint16_t flags;
    std::int16_t miter;
    std::uint8_t join, start_cap, end_cap, scale_x, scale_y;
    double miter_limit;
  } rows[] = {
      {0, 0, StrokeStyle::round_join, 0, 0, 1, 1, 0},
      {1 << 4 | 1 << 6 | 2 << 8, 0, StrokeStyle::bevel_join, 1, 2, 1, 1, 0},
      {2 << 4 | swf::line_flag::no_vertical_scale, 768, StrokeStyle::miter_join, 0, 0, 1, 0, 3.0},
      {3 << 4 | 3 << 6 | 3 << 8 | swf::line_flag::no_horizontal_scale, 0, StrokeStyle::round_join, 0, 0, 0, 1, 0},
  };
  for (const Row& r : rows) {
    const StrokeStyle s = convert_line_style(line_style(30, r.flags, r.miter));
    EXPECT_EQ(s.width, 1.5);
    EXPECT_EQ(s.join, r.join) << r.flags;
    EXPECT_EQ(s.start_cap, r.start_cap) << r.flags;
    EXPECT_EQ(s.end_cap, r.end_cap) << r.flags;
    EXPECT_EQ(s.scale_x, r.scale_x) << r.flags;
    EXPECT_EQ(s.scale_y, r.scale_y) << r.flags;
    EXPECT_EQ(s.miter_limit, r.miter_limit) << r.flags;
  }
  swf::LineStyle no_paint = line_style(20, swf::line_flag::has_fill);
  no_paint.fill = bitmap;
  // A line whose own fill can't be made gets a fully transparent paint, where a shape's fill would
  // be dropped.
  EXPECT_EQ(solid_of(convert_line_style(no_paint).paint), 0u);
}

TEST(ShapeConversion, WidestLineIsTheLargestWidth) {
  // The widest line is in the middle, so taking the first or the last width would fail.
  const std::vector<swf::LineStyle> lines = {line_style(20), line_style(80), line_style(40)};
  const std::vector<ShapeRecord> recs = {only_line(1), line_by(20, 0), only_line(2), line_by(20, 0), only_line(3),
                                         line_by(20, 0)};
  EXPECT_EQ(convert_swf_shape({}, lines, recs, {}).widest_line, 4.0);
  // Lines in the table that no edge uses don't count.
  EXPECT_EQ(convert_swf_shape({}, lines, {}, {}).widest_line, 0.0);
}

// One horizontal line from (0, 0) to (10, 0). The bounds and the margin are filled in by hand from
// path_bounds; one_scale_margin is left at its default.
RenderShape stroke_shape(double width, std::uint8_t join, double limit, bool scales) {
  StrokePath p;
  p.style.width = width;
  p.style.join = join;
  p.style.miter_limit = limit;
  p.style.scale_x = p.style.scale_y = scales ? 1 : 0;
  p.subpaths = {{line_seg(0, 0, 10, 0)}};
  RenderShape s;
  s.paths.emplace_back(p);
  const PathExtent e = path_bounds(s.paths);
  s.bounds = e.bounds;
  s.stroke_margin = e.stroke_margin;
  return s;
}

TEST(ShapeBounds, StrokesWidenTheBoxOrTheMargin) {
  const double r2 = std::sqrt(2.0);
  struct Row {
    double width;
    std::uint8_t join;
    double limit;
    bool scales;
    // The expected reach is half the width times the square root of 2, and times the limit for
    // miter joins: 4 * 0.5 * 3 * 1.414 = 8.49. Width 0 counts as 1 pixel. A stroke that doesn't
    // scale with the shape leaves the box alone and puts its reach in the margin.
    double grow, margin;
  } rows[] = {
      {0, StrokeStyle::round_join, 0, true, 0.5 * r2, 0},
      {4, StrokeStyle::miter_join, 3, true, 4 * 0.5 * 3 * r2, 0},
      {4, StrokeStyle::bevel_join, 3, true, 4 * 0.5 * r2, 0},
      {4, StrokeStyle::round_join, 0, false, 0, 4 * 0.5 * r2},
  };
  for (const Row& r : rows) {
    const RenderShape s = stroke_shape(r.width, r.join, r.limit, r.scales);
    EXPECT_DOUBLE_EQ(s.bounds.x_min, -r.grow);
    EXPECT_DOUBLE_EQ(s.bounds.y_max, r.grow);
    EXPECT_DOUBLE_EQ(s.bounds.x_max, 10 + r.grow);
    EXPECT_DOUBLE_EQ(s.stroke_margin, r.margin);
  }
  const PathExtent empty = path_bounds({});
  EXPECT_TRUE(empty.bounds.empty());
  // The empty box is inverted, so a first union by min and max gives exactly the other box.
  EXPECT_EQ(empty.bounds.x_min, INFINITY);
  EXPECT_EQ(empty.bounds.y_max, -INFINITY);
  EXPECT_FALSE(shape_hit_test(RenderShape{}, 0, 0));
}

TEST(ShapeBounds, StrokesScalingOneWayOnlyGiveTheOneScaleMargin) {
  const double r2 = std::sqrt(2.0);
  struct Row {
    std::uint8_t scale_x, scale_y, join;
    // Strokes scaling both ways or neither way expect 0 here, because their reach goes to the
    // bounds or to stroke_margin instead.
    double width, one_scale;
  } rows[] = {
      {1, 0, StrokeStyle::round_join, 4, 4 * 0.5 * r2},
      {0, 1, StrokeStyle::miter_join, 4, 4 * 0.5 * 3 * r2},
      {0, 1, StrokeStyle::round_join, 0, 0.5 * r2},
      {1, 1, StrokeStyle::round_join, 4, 0},
      {0, 0, StrokeStyle::round_join, 4, 0},
  };
  for (const Row& r : rows) {
    StrokePath p;
    p.style.width = r.width;
    p.style.join = r.join;
    p.style.miter_limit = 3;
    p.style.scale_x = r.scale_x;
    p.style.scale_y = r.scale_y;
    p.subpaths = {{line_seg(0, 0, 10, 0)}};
    std::vector<RenderPath> paths;
    paths.emplace_back(p);
    EXPECT_DOUBLE_EQ(path_bounds(paths).one_scale_margin, r.one_scale) << int(r.scale_x) << int(r.scale_y);
  }
  // A converted shape keeps it; one made by hand has none kept.
  EXPECT_EQ(convert_swf_shape({}, {}, {}, {}).one_scale_margin, 0.0);
  // The negative default tells a margin that was never computed from a computed 0.
  EXPECT_LT(RenderShape{}.one_scale_margin, 0.0);
}

TEST(ShapeHitTest, EvenOddSoupStrokesAndCurves) {
  // Two nested squares as an unordered, unoriented soup: the ring is inside, the hole is not.
  FillPath ring;
  ring.paint = SolidPaint{0xFF000000};
  ring.segments = {line_seg(0, 0, 10, 0),  line_seg(0, 10, 10, 10), line_seg(10, 10, 10, 0), line_seg(0, 0, 0, 10),
                   line_seg(3, 3, 3, 7),   line_seg(7, 3, 7, 7),    line_seg(3, 3, 7, 3),    line_seg(7, 7, 3, 7)};
  RenderShape fill;
  fill.paths.emplace_back(ring);
  fill.bounds = path_bounds(fill.paths).bounds;
  // Going right from (1, 5) crosses the edges at x = 3, 7 and 10, an odd number, so it is inside;
  // from (5, 5) just 7 and 10 are crossed, so the hole is outside.
  EXPECT_TRUE(shape_hit_test(fill, 1, 5));
  EXPECT_FALSE(shape_hit_test(fill, 5, 5));
  EXPECT_FALSE(shape_hit_test(fill, 11, 5));

  RenderShape hair = stroke_shape(0, StrokeStyle::round_join, 0, true);
  // The hairline is 1 pixel wide, so its half width of 0.5 still hits and 0.51 doesn't.
  EXPECT_TRUE(shape_hit_test(hair, 5, 0.5));
  EXPECT_FALSE(shape_hit_test(hair, 5, 0.51));
  // The distance to the end (10, 0) is sqrt(0.29² + 0.4²) = 0.494, within 0.5; at 10.31 it is
  // 0.506.
  EXPECT_TRUE(shape_hit_test(hair, 10.29, 0.4));  // beyond the end, within the reach of its point
  EXPECT_FALSE(shape_hit_test(hair, 10.31, 0.4));
  RenderShape wide = stroke_shape(6, StrokeStyle::round_join, 0, true);
  EXPECT_TRUE(shape_hit_test(wide, 5, -3));
  EXPECT_FALSE(shape_hit_test(wide, 5, -3.01));

  // A quadratic bump from (0,0) through (5,-10) to (10,0), closed by its chord: its flattened
  // apex B(1/2) lies at y = -5.
  PathSegment q;
  q.kind = PathSegment::quadratic;
  q.p0 = {0, 0};
  q.p1 = {5, -10};
  q.p2 = {10, 0};
  FillPath bump;
  bump.segments = {q, line_seg(10, 0, 0, 0)};
  RenderShape curve;
  curve.paths.emplace_back(bump);
  curve.bounds = path_bounds(curve.paths).bounds;
  EXPECT_TRUE(shape_hit_test(curve, 5, -4.9));
  EXPECT_FALSE(shape_hit_test(curve, 5, -5.1));
  std::vector<PathPoint> pts;
  flatten_quadratic(q, pts);
  ASSERT_EQ(pts.size(), 8u);
  // The first point is at t = 1/8, with weights 2t(1 - t) = 0.21875 for the control point and t² =
  // 0.015625 for the end. The start point isn't emitted, so a caller has to hold it already.
  EXPECT_EQ(pts[0], (PathPoint{0.21875 * 5 + 0.015625 * 10, 0.21875 * -10}));
  EXPECT_EQ(pts[7], q.p2);
}

// A square of 200 px with a 100 px square hole as one even-odd fill, drawn with D4's writer.
swf::ShapeDefinition ring_shape(std::uint16_t id) {
  swf::ShapeDefinition s = test::rect_shape(id, swf::Rect{0, 4000, 0, 4000}, test::solid_fill(9, 9, 9));
  // These edges follow the square's own records without a style change, so they join the same fill
  // and even-odd turns them into a hole from 50 to 150 pixels.
  s.records.push_back(move_to(1000, 1000));
  s.records.push_back(line_by(2000, 0));
  s.records.push_back(line_by(0, 2000));
  s.records.push_back(line_by(-2000, 0));
  s.records.push_back(line_by(0, -2000));
  return s;
}

const flash::AssetLibrary& ring_library() {
  // The static makes the load happen once per process, on the first call.
  static const flash::AssetLibrary* lib = [] {
    test::SwfWriter w;
    w.tag(swf::tag_code::define_shape3, test::define_shape_data(ring_shape(1)));
    w.tag(swf::tag_code::define_font3, flash::testing::font_tag(2, 3, "F", {'a'}));
    swf::ShapeDefinition bitmap_fill = test::rect_shape(3, swf::Rect{0, 200, 0, 200}, test::solid_fill(0, 0, 0));
    bitmap_fill.fill_styles[0].kind = swf::FillStyle::Kind::bitmap;
    bitmap_fill.fill_styles[0].bitmap_id = 77;  // missing
    w.tag(swf::tag_code::define_shape3, test::define_shape_data(bitmap_fill));
    return &flash::testing::load_library(w);
  }();
  return *lib;
}

TEST(ShapeCache, ProbeOnALibraryRing) {
  // The result isn't needed: the lookups below take just an id and rely on the library having been
  // loaded.
  ring_library();
  EXPECT_TRUE(shape_hit(1, 20, 100));
  EXPECT_TRUE(shape_hit(1, 190, 190));
  EXPECT_FALSE(shape_hit(1, 100, 100));  // the hole
  EXPECT_FALSE(shape_hit(1, 210, 100));
  EXPECT_FALSE(shape_hit(2, 20, 100));   // a font
  EXPECT_FALSE(shape_hit(99, 20, 100));  // absent
  EXPECT_EQ(shape_for_character(2), nullptr);
  // Equal pointers show that the second request is served from the cache and not built again.
  EXPECT_EQ(shape_for_character(1), shape_for_character(1));
  // The missing bitmap drops the fill's edges.
  ASSERT_NE(shape_for_character(3), nullptr);
  EXPECT_TRUE(shape_for_character(3)->paths.empty());
  // The font's one glyph has no edges; index 1 is beyond the glyph count.
  ASSERT_NE(glyph_shape(2, 0), nullptr);
  EXPECT_TRUE(glyph_shape(2, 0)->paths.empty());
  EXPECT_EQ(glyph_shape(2, 1), nullptr);
  EXPECT_EQ(glyph_shape(1, 0), nullptr);
}

TEST(ShapeCache, TwoThreadsGetTheSameShape) {
  test::SwfWriter w;
  // These ids are apart from 1 to 3 of the ring library, so no earlier test here has already
  // requested them.
  for (std::uint16_t id = 10; id < 40; ++id) w.tag(swf::tag_code::define_shape3, test::define_shape_data(ring_shape(id)));
  flash::testing::load_library(w);
  std::vector<SharedShape> a, b;
  // Both threads ask for the ids in the same order, which makes them likely to meet on a shape not
  // yet built. Each fills its own vector, read after the joins, so the test needs no lock.
  std::thread t1([&] {
    for (std::uint16_t id = 10; id < 40; ++id) a.push_back(shape_for_character(id));
  });
  std::thread t2([&] {
    for (std::uint16_t id = 10; id < 40; ++id) b.push_back(shape_for_character(id));
  });
  t1.join();
  t2.join();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NE(a[i], nullptr);
    // If both threads had built and kept their own copy, these pointers would differ although the
    // shapes look alike.
    EXPECT_EQ(a[i], b[i]);
  }
}

}  // namespace
}  // namespace orv::render
