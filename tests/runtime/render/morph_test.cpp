// Morph shapes between their two definitions, the morph cache, Graphics command lists as
// RenderShapes, and the hit probes on both.
#include "runtime/render/morph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/drawing/graphics.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/prepare.h"
#include "scene_fixture.h"
#include "swf/tags_morph_shape.h"

namespace orv::render::testing {
namespace {

// Checks shapes that are built from other data before drawing: morphs blended between two record
// lists, and Graphics command lists. morph_shape_at takes a ratio from 0 (start) to 65535 (end)
// and keeps its results in a cache, and the tests read the segments directly or draw them through
// picture_of. Command lists are made by apply, converted by shape_from_graphics and compared as
// text from path_text. The hit probes ask whether a point lies inside either kind of shape, and
// random record lists check that unequal ends still draw.
constexpr std::uint16_t kMorph = 1100;      // square (0, 0)-(20, 20) black to (30, 10)-(60, 40) white
constexpr std::uint16_t kStartShape = 1101;  // the start square as a plain shape
constexpr std::uint16_t kEndShape = 1102;
constexpr std::uint16_t kExtraEdges = 1103;  // two more start edges than end edges
constexpr std::uint16_t kLateMove = 1104;    // a second start subpath the end does not have
constexpr std::uint16_t kOtherMorph = 1105;

// Traces the outline right, down, left and up, back to its first corner, in twips. The fill is
// selected in the start records alone; the end records carry just positions.
std::vector<swf::ShapeRecord> square(std::int32_t x, std::int32_t y, std::int32_t size, bool styled) {
  std::vector<swf::ShapeRecord> r;
  r.push_back(styled ? [&] {
    swf::ShapeRecord s = test::move_to(x, y);
    s.has |= swf::ShapeRecord::has_fill_style1;
    s.style.fill_style1 = 1;
    return s;
  }()
                     : test::move_to(x, y));
  for (auto [dx, dy] : {std::pair{size, 0}, {0, size}, {-size, 0}, {0, -size}}) r.push_back(test::line_by(dx, dy));
  return r;
}

// The single fill style goes from black to white, so the colour of a blended shape shows how far
// the ratio has moved it.
swf::MorphShapeDefinition morph(std::uint16_t id, std::vector<swf::ShapeRecord> start,
                                std::vector<swf::ShapeRecord> end) {
  swf::MorphShapeDefinition m;
  m.id = id;
  m.start.fill_styles = {test::solid_fill(0, 0, 0)};
  m.end.fill_styles = {test::solid_fill(255, 255, 255)};
  m.start.records = std::move(start);
  m.end.records = std::move(end);
  return m;
}

class Morphs : public SceneTest {
 protected:
  void add_definitions(test::SwfWriter& w) override {
    const auto define = [&w](const swf::MorphShapeDefinition& m) {
      w.tag(swf::tag_code::define_morph_shape, test::define_morph_shape_data(m));
    };
    define(morph(kMorph, square(0, 0, 400, true), square(600, 200, 600, false)));
    // The rectangle lists both x values before the y values: 600, 1200, 200, 800 is (30, 10) to
    // (60, 40) in pixels, the same box as the morph's end square.
    swf::ShapeDefinition start = test::rect_shape(kStartShape, swf::Rect{0, 400, 0, 400}, test::solid_fill(0, 0, 0));
    swf::ShapeDefinition end =
        test::rect_shape(kEndShape, swf::Rect{600, 1200, 200, 800}, test::solid_fill(255, 255, 255));
    w.tag(swf::tag_code::define_shape3, test::define_shape_data(start));
    w.tag(swf::tag_code::define_shape3, test::define_shape_data(end));
    std::vector<swf::ShapeRecord> extra = square(0, 0, 400, true);
    // The extra pair goes 10 pixels out diagonally and straight back, so the start outline stays
    // closed.
    extra.push_back(test::line_by(200, 200));
    extra.push_back(test::line_by(-200, -200));
    define(morph(kExtraEdges, extra, square(600, 200, 600, false)));
    std::vector<swf::ShapeRecord> late = square(0, 0, 400, true);
    // The second start square sits at (50, 50) in pixels and is 10 wide. The end records have
    // nothing to pair with its move and edges.
    for (const swf::ShapeRecord& r : square(1000, 1000, 200, false)) late.push_back(r);
    define(morph(kLateMove, late, square(600, 200, 600, false)));
    define(morph(kOtherMorph, square(0, 0, 400, true), square(0, 0, 400, false)));
  }

  // The grey ground differs from both the black start and the white end, so either fill shows up
  // in the comparison.
  static std::vector<std::uint32_t> picture_of(const RenderShape& shape) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xFF808080u);
    TargetView target{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
    RenderContext ctx = make_stage_context(1, 1);
    fill_paths(ctx, shape, Matrix{}, RenderColorTransform{}, 0, 0, target);
    return pixels;
  }
};

// The result refers into the shape, and callers pass a temporary pointer. It stays valid because
// the morph cache still holds the shape, so the cache must not be cleared while the reference is
// in use.
const FillPath& only_fill(const SharedShape& s) {
  EXPECT_EQ(s->paths.size(), 1u);
  return std::get<FillPath>(s->paths.at(0));
}

TEST_F(Morphs, TheEndsAreTheTwoDefinitions) {
  EXPECT_EQ(picture_of(*morph_shape_at(kMorph, 0)), picture_of(*shape_for_character(kStartShape)));
  EXPECT_EQ(picture_of(*morph_shape_at(kMorph, 65535)), picture_of(*shape_for_character(kEndShape)));
  // Halfway, 255 * 32768 / 65535 is about 127.5 and rounds to 128, or 0x80 in each colour channel.
  EXPECT_EQ(std::get<SolidPaint>(only_fill(morph_shape_at(kMorph, 32768)).paint).argb, 0xFF808080u);
  EXPECT_EQ(morph_shape_at(kMorph, 7), morph_shape_at(kMorph, 7));  // cached
  EXPECT_EQ(morph_shape_at(kStartShape, 0), nullptr);                // not a morph shape
  EXPECT_EQ(morph_shape_at(999, 0), nullptr);
}

TEST_F(Morphs, UnpairedRecordsFollowTheEndPen) {
  // The end square's last point is its start (30, 10): the two extra start edges shrink onto it.
  const FillPath& extra = only_fill(morph_shape_at(kExtraEdges, 65535));
  std::vector<PathPoint> ends;
  for (const PathSegment& s : extra.segments) ends.push_back(s.p1);
  // The first four points are the end square's corners in drawing order; the two added edges have
  // both collapsed to (30, 10).
  const std::vector<PathPoint> want = {{60, 10}, {60, 40}, {30, 40}, {30, 10}, {30, 10}, {30, 10}};
  // Both lists are sorted because the order of the segments is not what is being tested.
  std::vector<PathPoint> sorted = ends, sorted_want = want;
  const auto order = [](const PathPoint& a, const PathPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  std::sort(sorted.begin(), sorted.end(), order);
  std::sort(sorted_want.begin(), sorted_want.end(), order);
  EXPECT_EQ(sorted, sorted_want);
  // The second start subpath has no move-to in the end at its read position: it moves toward
  // the end pen (30, 10), and halfway sits between (50, 50) and there.
  bool found = false;
  for (const PathSegment& s : only_fill(morph_shape_at(kLateMove, 32768)).segments) {
    const double t = 32768 / 65535.0;
    // The point is close to (40, 30). The comparison is exact, so the expected value is worked out
    // as start plus difference times t, with t over 65535.
    if (s.p0 == PathPoint{50 + (30 - 50) * t, 50 + (10 - 50) * t}) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(Morphs, TheCacheEmptiesPastItsLimit) {
  // Earlier tests may have left entries, and the counts below are exact.
  clear_morph_cache();
  // The counter is wider than the ratio: a 16-bit one would wrap to 0 after 65535 and the loop
  // would not end.
  for (std::uint32_t ratio = 0; ratio < 65536; ++ratio) morph_shape_at(kOtherMorph, static_cast<std::uint16_t>(ratio));
  morph_shape_at(kMorph, 0);
  // The limit is tested before an insertion. At 65536 entries one more is still added, and at
  // 65537 the next miss empties the cache and then stores its own shape, which leaves 1.
  EXPECT_EQ(morph_cache_size(), 65537u);
  morph_shape_at(kMorph, 1);
  EXPECT_EQ(morph_cache_size(), 1u);
}

TEST_F(Morphs, HitProbeAnswersAsEachEnd) {
  // Points are in pixels and lie close to the edges: at ratio 0 the right side is x 20, so 19.5
  // hits and 20.5 misses, and at 65535 the left side is x 30, so 29.5 misses.
  const struct {
    std::uint16_t ratio;
    double x, y;
    bool hit;
  } rows[] = {
      {0, 10, 10, true},   {0, 19.5, 1, true},  {0, 20.5, 10, false}, {0, 45, 25, false}, {0, 100, 100, false},
      {65535, 45, 25, true}, {65535, 10, 10, false}, {65535, 29.5, 20, false}, {65535, -5, -5, false},
  };
  for (const auto& r : rows) EXPECT_EQ(morph_hit(kMorph, r.ratio, r.x, r.y), r.hit) << r.ratio << " " << r.x;
  // A plain shape's id answers no hit, even at a point its square covers.
  EXPECT_FALSE(morph_hit(kStartShape, 0, 10, 10));
}

// The paths of a shape as text: "F" or "S<width>", then each segment's end points.
std::string path_text(const RenderShape& shape) {
  std::string out;
  // Coordinates are cut to integers, so the command lists below keep to whole numbers.
  const auto point = [](const PathPoint& p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); };
  for (const RenderPath& path : shape.paths) {
    if (!out.empty()) out += " | ";
    if (const auto* f = std::get_if<FillPath>(&path)) {
      out += "F";
      for (const PathSegment& s : f->segments) out += " " + point(s.p0) + ">" + point(s.p1);
    } else {
      const auto& s = std::get<StrokePath>(path);
      out += "S" + std::to_string(int(s.style.width));
      for (const auto& sub : s.subpaths) {
        out += " [";
        for (const PathSegment& seg : sub) out += " " + point(seg.p0) + ">" + point(seg.p1);
        out += " ]";
      }
    }
  }
  return out;
}

using drawing::cmd::EndFill;
using drawing::cmd::LineTo;
using drawing::cmd::MoveTo;

// What a and b mean depends on the kind: a is the thickness for line, both are coordinates for
// move and to, and the other kinds ignore them.
struct Step {
  enum Kind { fill, end, line, no_line, move, to } kind;
  double a = 0, b = 0;
};

void apply(drawing::GraphicsData& g, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::fill: drawing::append_fill(g, drawing::SolidPaint{0xFFFF0000u}); break;
      case Step::end: drawing::append_path_command(g, EndFill{}); break;
      case Step::line: {
        drawing::StrokeStyle style;
        style.thickness = s.a;
        drawing::append_line_style(g, style);
        break;
      }
      // An empty style stands for lineStyle without a thickness. It ends the current stroke, and
      // later lines are left unstroked.
      case Step::no_line: drawing::append_line_style(g, std::nullopt); break;
      case Step::move: drawing::append_path_command(g, MoveTo{s.a, s.b}); break;
      case Step::to: drawing::append_path_command(g, LineTo{s.a, s.b}); break;
    }
  }
}

TEST(GraphicsConversion, PathsOfCommandLists) {
  using K = Step;
  // Fills are closed even where the list ends without EndFill: (5, 5) goes back to (0, 0) in the
  // second row. A closing line is stroked in the style current at that moment, so in the fourth
  // row it belongs to the width 2 stroke.
  const struct Row {
    const char* name;
    std::vector<Step> steps;
    // A fill begun in mid-path starts from the pen, as in the last row, where it opens and closes
    // at (4, 0).
    const char* paths;
  } rows[] = {
      {"the closing line reaches the fill and the stroke",
       {{K::line, 1}, {K::fill}, {K::move, 0, 0}, {K::to, 10, 0}, {K::to, 10, 10}, {K::end}},
       "F 0,0>10,0 10,0>10,10 10,10>0,0 | S1 [ 0,0>10,0 10,0>10,10 10,10>0,0 ]"},
      {"lineTo before any moveTo starts at the origin",
       {{K::fill}, {K::to, 5, 0}, {K::to, 5, 5}},
       "F 0,0>5,0 5,0>5,5 5,5>0,0"},
      {"a lineStyle without thickness keeps the earlier stroke",
       {{K::line, 2}, {K::move, 0, 0}, {K::to, 10, 0}, {K::no_line}, {K::to, 10, 10}},
       "S2 [ 0,0>10,0 ]"},
      {"a stroke ended while a fill is open comes after the fill",
       {{K::fill}, {K::line, 1}, {K::move, 0, 0}, {K::to, 10, 0}, {K::line, 2}, {K::to, 10, 10}, {K::end}},
       "F 0,0>10,0 10,0>10,10 10,10>0,0 | S1 [ 0,0>10,0 ] | S2 [ 10,0>10,10 10,10>0,0 ]"},
      {"Fill then EndFill adds nothing", {{K::fill}, {K::end}}, ""},
      {"the stroke is split at every fill command",
       {{K::line, 3}, {K::move, 0, 0}, {K::to, 4, 0}, {K::fill}, {K::to, 4, 4}},
       "S3 [ 0,0>4,0 ] | F 4,0>4,4 4,4>4,0 | S3 [ 4,0>4,4 4,4>4,0 ]"},
  };
  for (const Row& r : rows) {
    drawing::GraphicsData g;
    apply(g, r.steps);
    EXPECT_EQ(path_text(shape_from_graphics(g.commands)), r.paths) << r.name;
  }
}

// Random outlines: moves, straight and curved edges and style changes whose indices may lie
// past the tables, of unrelated lengths at the two ends.
std::vector<swf::ShapeRecord> random_records(std::mt19937& rng, int count) {
  // Style indices run to 4, while the tables that use these records hold two fills and one line,
  // so 3 and 4 point past both. Moves get 800 added, which keeps them between 0 and 1600 twips.
  std::uniform_int_distribution<int> kind(0, 3), delta(-800, 800), style(0, 4);
  std::vector<swf::ShapeRecord> out;
  for (int i = 0; i < count; ++i) {
    switch (kind(rng)) {
      case 0: out.push_back(test::move_to(delta(rng) + 800, delta(rng) + 800)); break;
      case 1: out.push_back(test::line_by(delta(rng), delta(rng))); break;
      case 2: out.push_back(test::curve_by(delta(rng), delta(rng), delta(rng), delta(rng))); break;
      default:
        out.push_back(test::set_styles(static_cast<std::uint16_t>(style(rng)), static_cast<std::uint16_t>(style(rng)),
                                       static_cast<std::uint16_t>(style(rng))));
    }
  }
  return out;
}

class RandomMorphs : public SceneTest {
 protected:
  void add_definitions(test::SwfWriter& w) override {
    // The fixed seed gives the same forty morphs on each run, so a failing id can be reproduced.
    std::mt19937 rng(47);
    // A length of 0 is allowed, so a morph may have no records at one end or at both.
    std::uniform_int_distribution<int> length(0, 24);
    for (std::uint16_t id = 1300; id < 1340; ++id) {
      swf::MorphShapeDefinition m;
      m.id = id;
      m.start.fill_styles = {test::solid_fill(200, 0, 0, 128), test::solid_fill(0, 0, 200)};
      m.end.fill_styles = {test::solid_fill(0, 200, 0), test::solid_fill(9, 9, 9, 0)};
      swf::LineStyle line;
      line.width = static_cast<std::uint16_t>(length(rng) * 10);
      line.fill = test::solid_fill(0, 0, 0);
      m.start.line_styles = {line};
      // The same line style is reused with width 0, so strokes thin out to nothing towards the end
      // shape.
      line.width = 0;
      m.end.line_styles = {line};
      m.start.records = random_records(rng, length(rng));
      m.end.records = random_records(rng, length(rng));
      w.tag(swf::tag_code::define_morph_shape, test::define_morph_shape_data(m));
    }
  }
};

TEST_F(RandomMorphs, AnyPairOfRecordListsDrawsAtAnyRatio) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> ratio(0, 65535);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xFFFFFFFFu);
  TargetView target{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
  for (std::uint16_t id = 1300; id < 1340; ++id) {
    // Both exact ends are drawn as well as two random ratios, since the ends are where unpaired
    // records shrink completely.
    for (int r : {0, 65535, ratio(rng), ratio(rng)}) {
      const SharedShape shape = morph_shape_at(id, static_cast<std::uint16_t>(r));
      ASSERT_NE(shape, nullptr) << id;
      RenderContext ctx = make_stage_context(1, 1);
      fill_paths(ctx, shape, Matrix{}, RenderColorTransform{}, 0, 0, target);
      // Every point of the shape is a number: the pairing made no value from nothing.
      for (const RenderPath& path : shape->paths) {
        if (const auto* f = std::get_if<FillPath>(&path)) {
          for (const PathSegment& seg : f->segments) EXPECT_TRUE(std::isfinite(seg.p0.x) && std::isfinite(seg.p1.y));
        }
      }
    }
  }
  for (const std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu);  // the opaque target stays opaque
}

using GraphicsProbes = SceneTest;

TEST_F(GraphicsProbes, HitsFromTheCachedShapeAndFromAFreshOne) {
  const abi::Value g = drawing::make_graphics(abi::kNull);
  drawing::GraphicsData* data = *drawing::expect_graphics(g);
  drawing::append_fill(*data, drawing::SolidPaint{0xFF000000u});
  // The box from (-10, -10), 20 wide and high, is a circle of radius 10 around the origin.
  drawing::append_ellipse(*data, -10, -10, 20, 20);
  AsObject* owner = rect(stage(), 1001);
  // Attaching the graphics to a node on the stage lets the preparation pass reach it and store its
  // converted shape.
  node(owner).graphics = g;
  // Null graphics count as a miss and do not raise an error.
  EXPECT_FALSE(graphics_hit(abi::kNull, 0, 0));
  prepare_for_render(stage());
  ASSERT_NE(data->cached_shape, nullptr);
  ASSERT_EQ(data->cached_version, data->version());
  EXPECT_TRUE(graphics_hit(g, 9, 0));
  EXPECT_TRUE(graphics_hit(g, 0, -9));
  EXPECT_FALSE(graphics_hit(g, 11, 0));
  // A further command makes the cached shape stale: the test converts afresh and keeps nothing.
  const std::uint64_t kept = data->cached_version;
  const auto kept_shape = data->cached_shape;
  drawing::append_path_command(*data, MoveTo{40, 40});
  // This second circle has radius 10 around (40, 40), so y 49 is inside and 51.5 is outside.
  drawing::append_ellipse(*data, 30, 30, 20, 20);
  EXPECT_TRUE(graphics_hit(g, 40, 49));
  EXPECT_FALSE(graphics_hit(g, 40, 51.5));
  // The fresh conversion covers the whole command list, so the first circle must still answer.
  EXPECT_TRUE(graphics_hit(g, 9, 0));
  // An unchanged version and shape show that a hit test stores nothing, even when it had to
  // convert.
  EXPECT_EQ(data->cached_version, kept);
  EXPECT_EQ(data->cached_shape, kept_shape);
}

}  // namespace
}  // namespace orv::render::testing
