/*
 * Tests for the drawing commands of a Graphics object. Most tests make a fresh one, send it method
 * calls by name through run, then read the native GraphicsData behind it: the command list,
 * bounds, pen, half width and version stamp. Other tests call the native functions directly to
 * choose the receiver, go through the display-content probes, or run the collector to see what a
 * recorded paint keeps alive. Expected values are mostly compared exactly, because the inputs are
 * picked to give results a double holds without rounding.
 */
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/graphics_natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/harness.h"
#include "runtime/drawing/throwing_object.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/unimplemented.h"
#include "runtime/render/shape.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using object::AsClass;
using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kNullRef = "Error #1009: Cannot access a property or method of a null object reference.";

// The probes and the construct filter are globals that outlast a single test, so TearDown empties
// them. Otherwise a later test in the same process would still reach the drawing code through
// them.
class GraphicsTest : public builtins::testing::BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    install_drawing_hooks();
  }
  void TearDown() override {
    flash::display_content_probes() = {};
    flash::flash_hooks().construct_filter = nullptr;
    BuiltinsTest::TearDown();
  }
};

Value array_of(std::initializer_list<double> v) {
  std::vector<Value> values;
  for (double d : v) values.push_back(num(d));
  return object::object_value(builtins::new_array(values.data(), values.size()));
}

// Makes n equal entries, so that the three arrays of a gradient can be given different lengths.
Value array_of_n(std::size_t n, double d) {
  const std::vector<Value> values(n, num(d));
  return object::object_value(builtins::new_array(values.data(), values.size()));
}

// The pointer is dereferenced unchecked, so g has to hold a Graphics. The result refers to the
// live state, not a snapshot: a later call on g shows through a reference taken earlier.
const GraphicsData& data(Value g) { return *graphics_data_of(g); }

struct Call {
  const char* member;
  std::vector<Value> args;
};

// Calls go in order, and a failure does not stop the rest. An unexpected exception is taken here
// so that it is not still pending when the next call starts.
void run(Value g, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    const NativeResult r = call(g, c.member, c.args);
    EXPECT_EQ(r.threw, 0u) << c.member;
    if (r.threw != 0) (void)object::take_exception();
  }
}

// An empty drawing has an inverted box, with minimums at +infinity and maximums at -infinity, so
// that the first point added replaces both.
struct Box {
  double x0, y0, x1, y1;
};

::testing::AssertionResult bounds_are(const GraphicsData& g, Box b) {
  // Exact comparison is intended: infinities compare equal to themselves, and a NaN that slipped
  // into a bound fails the check.
  if (g.min_x == b.x0 && g.min_y == b.y0 && g.max_x == b.x1 && g.max_y == b.y1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "bounds (" << g.min_x << ", " << g.min_y << ")-(" << g.max_x << ", "
                                       << g.max_y << ")";
}

// Builds a new vector on each call, so a pointer or reference to one of its elements is valid only
// within the same expression.
std::vector<GraphicsCommand> list(const GraphicsData& g) { return g.commands.to_vector(); }

// Null has two meanings: command i is no LineStyle, or it is a LineStyle that turns the stroke
// off. Callers that must tell these apart check the variant kind first, as no_stroke does. The
// command is a local copy, but it only points at the style, so the returned pointer does not refer
// to that copy.
const StrokeStyle* stroke_at(const GraphicsData& g, std::size_t i) {
  const GraphicsCommand c = list(g).at(i);
  const auto* l = std::get_if<cmd::LineStyle>(&c);
  return l != nullptr ? l->style : nullptr;
}

// The reference is to the paint the command points at, not to the temporary list. A command of
// another kind makes std::get throw, which fails the test.
const GraphicsPaint& fill_at(const GraphicsData& g, std::size_t i) {
  return *std::get<cmd::BeginFill>(list(g).at(i)).paint;
}

const GradientPaint& gradient_fill_at(const GraphicsData& g, std::size_t i) {
  return std::get<GradientPaint>(fill_at(g, i));
}

// Runs each row on its own new Graphics, so rows share no pen, stroke or bounds and can be
// reordered or added freely.
TEST_F(GraphicsTest, DrawingTable) {
  const Value u = abi::kUndefined;
  struct Row {
    const char* name;
    std::vector<Call> calls;
    std::function<void(const GraphicsData&)> check;
  };
  // Turning the stroke off is itself recorded: one LineStyle command with a null style, not an
  // empty list.
  auto no_stroke = [](const GraphicsData& g) {
    ASSERT_EQ(g.commands.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<cmd::LineStyle>(list(g)[0]));
    EXPECT_EQ(stroke_at(g, 0), nullptr);
  };
  // Thickness is held to at most 255, so 300 gives 255. Null converts to 0 and still makes a
  // stroke, while undefined converts to NaN and turns the stroke off.
  auto thickness = [](double t) {
    return [t](const GraphicsData& g) {
      ASSERT_NE(stroke_at(g, 0), nullptr);
      EXPECT_EQ(stroke_at(g, 0)->thickness, t);
    };
  };
  // A stroke widens the box by half its thickness: width 4 on a line from (0, 0) to (10, 0) gives
  // -2 to 12 across and -2 to 2 down. Width 0.5 widens it by 0.5, not 0.25. Curve control points
  // count as well as the ends, so the curve through control (50, -100) reaches y = -100. A moveTo
  // alone adds nothing.
  auto box = [](Box b) { return [b](const GraphicsData& g) { EXPECT_TRUE(bounds_are(g, b)); }; };
  // The wanted list is captured by value because the check runs long after this lambda returns.
  // Sizes are compared first so that indexing the real list stays in range. Coordinates are
  // compared for MoveTo, LineTo and CurveTo; other kinds would match on kind alone.
  auto path = [](std::vector<GraphicsCommand> want) {
    return [want](const GraphicsData& g) {
      ASSERT_EQ(g.commands.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(list(g)[i].index(), want[i].index()) << "command " << i;
        if (const auto* m = std::get_if<cmd::MoveTo>(&want[i])) {
          const auto got = std::get<cmd::MoveTo>(list(g)[i]);
          EXPECT_TRUE(got.x == m->x && got.y == m->y) << "command " << i;
        } else if (const auto* l = std::get_if<cmd::LineTo>(&want[i])) {
          const auto got = std::get<cmd::LineTo>(list(g)[i]);
          EXPECT_TRUE(got.x == l->x && got.y == l->y) << "command " << i;
        } else if (const auto* c = std::get_if<cmd::CurveTo>(&want[i])) {
          const auto got = std::get<cmd::CurveTo>(list(g)[i]);
          EXPECT_TRUE(got.control_x == c->control_x && got.control_y == c->control_y && got.anchor_x == c->anchor_x &&
                      got.anchor_y == c->anchor_y)
              << "command " << i;
        }
      }
    };
  };
  // The shortest of the three arrays sets the number of stops, so 20/20/3 gives 3, and the number
  // is cut at 15, so 20/20/20 gives 15.
  auto stops = [](std::size_t n) {
    return [n](const GraphicsData& g) { EXPECT_EQ(gradient_fill_at(g, 0).stops.size(), n); };
  };
  // Colours are packed with alpha in the top byte. Alpha 0.5 is 127.5 of 255 and becomes 0x80. In
  // the row with colour -1 and alpha 2, the colour keeps its low 24 bits, 0xFFFFFF, and alpha is
  // held to 0xFF.
  auto solid = [](std::uint32_t c) {
    return [c](const GraphicsData& g) { EXPECT_EQ(std::get<SolidPaint>(fill_at(g, 0)).color, c); };
  };
  auto count = [](std::size_t n) { return [n](const GraphicsData& g) { EXPECT_EQ(g.commands.size(), n); }; };
  const Value colors = array_of({0xFF0000, 0x0000FF});
  const Value alphas = array_of({1, 0.5});
  const Value ratios = array_of({0, 255});
  using cmd::CurveTo;
  using cmd::LineTo;
  using cmd::MoveTo;
  // The ellipse sizes given to drawRoundRect are diameters: 20 gives a radius of 10, so the top
  // edge of a 100 wide box runs from x = 10 to 90. With 200 by 200 on a 100 by 50 box the radii
  // stop at half the sides, 50 and 25, and the straight edges shrink to zero length but are still
  // recorded. A zero size yields the same five commands as drawRect, with no curves.
  const std::vector<Row> rows = {
      {"lineStyle()", {{"lineStyle", {}}}, no_stroke},
      {"lineStyle(NaN)", {{"lineStyle", {num(kNaN)}}}, no_stroke},
      {"lineStyle(undefined)", {{"lineStyle", {u}}}, no_stroke},
      {"lineStyle(null)", {{"lineStyle", {abi::kNull}}}, thickness(0)},
      {"lineStyle(300)", {{"lineStyle", {num(300)}}}, thickness(255)},
      {"lineStyle(4) lineTo", {{"lineStyle", {num(4)}}, {"lineTo", {num(10), num(0)}}}, box({-2, -2, 12, 2})},
      {"lineStyle(0.5) lineTo", {{"lineStyle", {num(0.5)}}, {"lineTo", {num(10), num(0)}}},
       box({-0.5, -0.5, 10.5, 0.5})},
      {"lineStyle(4) lineStyle() lineTo",
       {{"lineStyle", {num(4)}}, {"lineStyle", {}}, {"lineTo", {num(10), num(0)}}},
       box({0, 0, 10, 0})},
      {"moveTo alone", {{"moveTo", {num(5), num(5)}}}, box({kInf, kInf, -kInf, -kInf})},
      {"moveTo then lineTo", {{"moveTo", {num(5), num(5)}}, {"lineTo", {num(7), num(1)}}}, box({5, 1, 7, 5})},
      {"a NaN point leaves the bounds", {{"lineTo", {num(10), num(kNaN)}}}, box({0, 0, 10, 0})},
      {"curveTo counts its control", {{"curveTo", {num(50), num(-100), num(100), num(0)}}}, box({0, -100, 100, 0})},
      {"cubicCurveTo", {{"cubicCurveTo", {num(-5), num(3), num(20), num(-8), num(4), num(1)}}},
       box({-5, -8, 20, 3})},
      {"drawRect", {{"drawRect", {num(1), num(2), num(3), num(4)}}},
       path({MoveTo{1, 2}, LineTo{4, 2}, LineTo{4, 6}, LineTo{1, 6}, LineTo{1, 2}})},
      {"drawRoundRect ew 20",
       {{"drawRoundRect", {num(0), num(0), num(100), num(50), num(20)}}},
       path({MoveTo{10, 0}, LineTo{90, 0}, CurveTo{100, 0, 100, 10}, LineTo{100, 40}, CurveTo{100, 50, 90, 50},
             LineTo{10, 50}, CurveTo{0, 50, 0, 40}, LineTo{0, 10}, CurveTo{0, 0, 10, 0}})},
      {"drawRoundRect radii capped",
       {{"drawRoundRect", {num(0), num(0), num(100), num(50), num(200), num(200)}}},
       path({MoveTo{50, 0}, LineTo{50, 0}, CurveTo{100, 0, 100, 25}, LineTo{100, 25}, CurveTo{100, 50, 50, 50},
             LineTo{50, 50}, CurveTo{0, 50, 0, 25}, LineTo{0, 25}, CurveTo{0, 0, 50, 0}})},
      {"drawRoundRect 0 is a rectangle",
       {{"drawRoundRect", {num(0), num(0), num(100), num(50), num(0)}}},
       path({MoveTo{0, 0}, LineTo{100, 0}, LineTo{100, 50}, LineTo{0, 50}, LineTo{0, 0}})},
      {"drawRoundRect null height takes the width",
       {{"drawRoundRect", {num(0), num(0), num(100), num(50), num(20), abi::kNull}}},
       path({MoveTo{10, 0}, LineTo{90, 0}, CurveTo{100, 0, 100, 10}, LineTo{100, 40}, CurveTo{100, 50, 90, 50},
             LineTo{10, 50}, CurveTo{0, 50, 0, 40}, LineTo{0, 10}, CurveTo{0, 0, 10, 0}})},
      {"gradient 20/20/3", {{"beginGradientFill", {str("linear"), array_of_n(20, 0xFF), array_of_n(20, 1), array_of_n(3, 7)}}},
       stops(3)},
      {"gradient 20/20/20",
       {{"beginGradientFill", {str("linear"), array_of_n(20, 0xFF), array_of_n(20, 1), array_of_n(20, 7)}}},
       stops(15)},
      {"beginFill(0xFF0000, 0.5)", {{"beginFill", {num(0xFF0000), num(0.5)}}}, solid(0x80FF0000u)},
      {"beginFill()", {{"beginFill", {}}}, solid(0xFF000000u)},
      {"beginFill(-1, 2) keeps 24 bits", {{"beginFill", {num(-1), num(2)}}}, solid(0xFFFFFFFFu)},
      {"RADIAL and REPEAT",
       {{"beginGradientFill", {str("RADIAL"), colors, alphas, ratios, abi::kNull, str("REPEAT"), str("LINEARRGB")}}},
       [](const GraphicsData& g) {
         // Names are matched with their case, so these three upper-case ones are unknown and fall
         // back to linear, spread 0 and plain RGB without an error.
         const GradientPaint& p = gradient_fill_at(g, 0);
         EXPECT_FALSE(p.radial);
         EXPECT_EQ(p.spread, 0);
         EXPECT_FALSE(p.linear_rgb);
         // A null matrix argument is replaced by this default. The scale is exactly 125/2048, so
         // comparing with equality is sound.
         EXPECT_EQ(p.matrix, (PaintMatrix{0.06103515625, 0, 0, 0.06103515625, 50, 50}));
       }},
      {"radial, repeat, linearRGB",
       {{"beginGradientFill",
         {str("radial"), colors, alphas, array_of({-3, 300.7}), abi::kNull, str("repeat"), str("linearRGB"), num(0.25)}}},
       [](const GraphicsData& g) {
         const GradientPaint& p = gradient_fill_at(g, 0);
         EXPECT_TRUE(p.radial);
         EXPECT_EQ(p.spread, 2);
         EXPECT_TRUE(p.linear_rgb);
         EXPECT_EQ(p.focal, 0.25);
         // Ratios are held to 0 through 255: -3 becomes 0 and 300.7 becomes 255. The size is
         // asserted because the lines below index both stops.
         ASSERT_EQ(p.stops.size(), 2u);
         EXPECT_EQ(p.stops[0].ratio, 0);
         EXPECT_EQ(p.stops[0].color, 0xFFFF0000u);
         EXPECT_EQ(p.stops[1].ratio, 255);
         EXPECT_EQ(p.stops[1].color, 0x800000FFu);
       }},
      {"lineGradientStyle before any lineStyle",
       {{"lineGradientStyle", {str("linear"), colors, alphas, ratios}}},
       count(0)},
      {"lineGradientStyle after lineStyle()",
       {{"lineStyle", {}}, {"lineGradientStyle", {str("linear"), colors, alphas, ratios}}},
       count(1)},
      {"lineGradientStyle restyles the latest stroke",
       {{"lineStyle", {num(2), num(0x00FF00), num(1), abi::kFalse, str("none"), str("square"), str("miter"), num(5)}},
        {"moveTo", {num(1), num(1)}},
        {"lineGradientStyle", {str("radial"), colors, alphas, ratios}}},
       [](const GraphicsData& g) {
         // Restyling appends a new LineStyle after the moveTo instead of editing the one at index
         // 0, so segments drawn before the change keep their old stroke.
         ASSERT_EQ(g.commands.size(), 3u);
         const StrokeStyle* first = stroke_at(g, 0);
         const StrokeStyle* s = stroke_at(g, 2);
         ASSERT_TRUE(first != nullptr && s != nullptr);
         // The earlier stroke must stay without a paint; if the two commands shared one style, the
         // gradient would show up here too.
         EXPECT_FALSE(first->paint.has_value());
         // Apart from the paint, the new style carries over what lineStyle set: width, colour,
         // scale mode, caps, joints and miter limit.
         EXPECT_EQ(s->thickness, 2);
         EXPECT_EQ(s->color, 0xFF00FF00u);
         EXPECT_EQ(s->scale_mode, 1);
         EXPECT_EQ(s->caps, 2);
         EXPECT_EQ(s->joints, 2);
         EXPECT_EQ(s->miter_limit, 5);
         ASSERT_TRUE(s->paint.has_value());
         EXPECT_TRUE(std::get<GradientPaint>(*s->paint).radial);
       }},
      {"mode names are exact",
       {{"lineStyle", {num(1), u, u, u, str("Vertical"), str("NONE"), str("bevel")}}},
       [](const GraphicsData& g) {
         const StrokeStyle* s = stroke_at(g, 0);
         ASSERT_NE(s, nullptr);
         // "Vertical" and "NONE" differ from the known names in case only, and give the default 0,
         // whereas "bevel" matches and gives 1. The miter limit was not passed and becomes 3.
         EXPECT_EQ(s->scale_mode, 0);
         EXPECT_EQ(s->caps, 0);
         EXPECT_EQ(s->joints, 1);
         EXPECT_EQ(s->miter_limit, 3);
         EXPECT_EQ(s->color, 0x00000000u);  // undefined colour 0 and alpha NaN give 0
       }},
      {"clear",
       {{"lineStyle", {num(3)}}, {"lineTo", {num(10), num(10)}}, {"clear", {}}},
       [](const GraphicsData& g) {
         EXPECT_TRUE(g.commands.empty());
         EXPECT_TRUE(bounds_are(g, {kInf, kInf, -kInf, -kInf}));
         EXPECT_EQ(g.pen_x, 0);
         EXPECT_EQ(g.pen_y, 0);
         // The half width must go back to 0 too, or the next line drawn without a stroke would
         // have its bounds widened by the old one.
         EXPECT_EQ(g.half_width, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Value g = make_graphics(abi::kNull);
    run(g, row.calls);
    row.check(data(g));
  }
}

// A circle is a MoveTo to (r, 0) and eight curves of 45 degrees each, hence nine commands. Each
// control point lies at the middle angle of its segment, at distance r / cos(pi/8), where the
// tangents at the two ends meet.
TEST_F(GraphicsTest, CircleIsEightQuadraticSegments) {
  const Value g = make_graphics(abi::kNull);
  run(g, {{"drawCircle", {num(0), num(0), num(10)}}});
  const GraphicsData& d = data(g);
  ASSERT_EQ(d.commands.size(), 9u);
  const auto m = std::get<cmd::MoveTo>(list(d)[0]);
  EXPECT_EQ(m.x, 10);
  EXPECT_EQ(m.y, 0);
  for (std::size_t i = 1; i < 9; ++i) EXPECT_TRUE(std::holds_alternative<cmd::CurveTo>(list(d)[i])) << i;
  // cos(pi/8) = 0.9238795325112867, sin(pi/8) = 0.3826834323650898, k = 1 / cos(pi/8).
  const double k = 1.082392200292394;
  const auto c1 = std::get<cmd::CurveTo>(list(d)[1]);
  // For the first segment the middle angle is pi/8: x is 10 * k * cos(pi/8) = 10 and y is 10 *
  // tan(pi/8) = 4.1421. The anchor is at 45 degrees, 7.0711 on both axes.
  EXPECT_NEAR(c1.control_x, 10 * k * 0.9238795325112867, 1e-12);
  EXPECT_NEAR(c1.control_x, 10, 1e-12);
  EXPECT_NEAR(c1.control_y, 4.142135623730950, 1e-12);
  EXPECT_NEAR(c1.anchor_x, 7.0710678118654755, 1e-12);
  EXPECT_NEAR(c1.anchor_y, 7.0710678118654755, 1e-12);
  // The second segment mirrors the first across the diagonal and ends at 90 degrees. There
  // cos(pi/2) is not quite 0 in a double, so x gets a tolerance, while sin(pi/2) is exactly 1 and
  // y can be compared exactly.
  const auto c2 = std::get<cmd::CurveTo>(list(d)[2]);
  EXPECT_NEAR(c2.control_x, 4.142135623730950, 1e-12);
  EXPECT_NEAR(c2.control_y, 10, 1e-12);
  EXPECT_NEAR(c2.anchor_x, 0, 1e-12);
  EXPECT_EQ(c2.anchor_y, 10);
  // The last anchor misses the start by sin(2 pi) * r.
  const auto c8 = std::get<cmd::CurveTo>(list(d)[8]);
  EXPECT_EQ(c8.anchor_x, 10);
  // Pins that the end is computed, not snapped to the start. In doubles sin(2 pi) is about
  // -2.4e-16, so the miss is about 2.4e-15 for this radius, inside the 1e-14 allowed below.
  EXPECT_NE(c8.anchor_y, 0);
  EXPECT_NEAR(c8.anchor_y, 0, 1e-14);
  // The controls lie on the circle's bounding square: cos(pi/8) * k = 1.
  EXPECT_NEAR(d.min_x, -10, 1e-12);
  EXPECT_NEAR(d.min_y, -10, 1e-12);
  EXPECT_NEAR(d.max_x, 10, 1e-12);
  EXPECT_NEAR(d.max_y, 10, 1e-12);
}

using testing::throwing_object;

// Arguments are converted before anything is recorded, so a conversion that throws must leave both
// the command list and the version stamp as they were.
TEST_F(GraphicsTest, ThrowingArgumentsAppendNothing) {
  const Value bad = throwing_object();
  const Value colors = array_of({1, 2});
  struct Row {
    const char* member;
    std::vector<Value> args;
  };
  // In four of the rows the throwing object is the last argument, so the ones before it have
  // already been converted when it fails. The remaining row puts it in the gradient type, which
  // does throw, unlike the mode texts tried after the loop.
  const std::vector<Row> rows = {
      {"lineTo", {num(1), bad}},
      {"beginGradientFill", {str("linear"), colors, array_of({1, 1}), array_of({0, 255}), abi::kNull, num(0), num(0), bad}},
      {"beginGradientFill", {bad, colors, colors, colors}},
      {"drawRoundRect", {num(0), num(0), num(10), num(10), num(2), bad}},
      {"lineStyle", {num(1), num(0), num(1), abi::kFalse, str("normal"), str("round"), str("round"), bad}},
  };
  const Value g = make_graphics(abi::kNull);
  // One recorded command gives a count that would reveal a drawing wrongly emptied as well as one
  // wrongly extended.
  run(g, {{"moveTo", {num(1), num(1)}}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    const std::uint64_t version = data(g).version();
    EXPECT_TRUE(throws_error(call(g, row.member, row.args), ErrorKind::kType, "no conversion"));
    EXPECT_EQ(data(g).commands.size(), 1u);
    EXPECT_EQ(data(g).version(), version);
  }
  // A mode text that cannot be made counts as any other text, and the stroke is appended.
  const NativeResult r = call(g, "lineStyle", {num(1), num(0), num(1), abi::kFalse, bad, bad, bad});
  EXPECT_EQ(r.threw, 0u);
  // The failed text conversion did raise something inside the call, so the native has to drop it
  // before returning normally.
  EXPECT_FALSE(object::exception_pending());
  ASSERT_EQ(data(g).commands.size(), 2u);
  EXPECT_EQ(stroke_at(data(g), 1)->caps, 0);
  // The spread and interpolation texts are as forgiving as the line modes: the fill is recorded,
  // with spread 0.
  const NativeResult spread = call(g, "beginGradientFill", {str("radial"), colors, colors, colors, abi::kNull, bad, bad});
  EXPECT_EQ(spread.threw, 0u);
  ASSERT_EQ(data(g).commands.size(), 3u);
  EXPECT_EQ(gradient_fill_at(data(g), 2).spread, 0);
}

// The natives are called through their pointers so that the receiver can be null or an object of
// another class.
TEST_F(GraphicsTest, ReceiverAndArgumentErrors) {
  const Value g = make_graphics(abi::kNull);
  const Value plain = construct("Object").value;
  const Value bad = throwing_object();
  const char* not_graphics = "Error #1034: Type Coercion failed: not a Graphics.";
  struct Row {
    const char* name;
    abi::NativeFn native;
    Value receiver;
    std::vector<Value> args;
    const char* message;
  };
  // The rows that test order carry two faults at once, a bad receiver and a throwing argument, so
  // the message that comes out tells which was looked at first.
  const std::vector<Row> rows = {
      {"lineTo on null", &graphics_line_to, abi::kNull, {num(1), num(1)}, kNullRef},
      {"lineTo on an Object", &graphics_line_to, plain, {num(1), num(1)}, not_graphics},
      // Arguments are converted before the receiver is checked, except by clear and endFill.
      {"lineTo converts first", &graphics_line_to, abi::kNull, {bad}, "no conversion"},
      {"endFill checks first", &graphics_end_fill, abi::kNull, {bad}, kNullRef},
      {"clear checks first", &graphics_clear, plain, {bad}, not_graphics},
      {"copyFrom(null)", &graphics_copy_from, g, {abi::kNull}, kNullRef},
      {"copyFrom(Object)", &graphics_copy_from, g, {plain}, not_graphics},
      {"beginBitmapFill()", &graphics_begin_bitmap_fill, g, {}, "Error #2007: Parameter bitmap must be non-null."},
      {"beginBitmapFill(undefined)", &graphics_begin_bitmap_fill, g, {abi::kUndefined},
       "Error #2007: Parameter bitmap must be non-null."},
      {"a matrix of another class", &graphics_begin_gradient_fill, g,
       {str("linear"), abi::kNull, abi::kNull, abi::kNull, plain},
       "Error #1034: Type Coercion failed: cannot convert value to "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const NativeResult r = row.native(row.receiver, row.args.data(), row.args.size());
    // Asserted because the next line takes the exception, which exists only if the call threw.
    // Taking it also leaves nothing pending for the next row.
    ASSERT_EQ(r.threw, 1u);
    const std::string message = object::describe_thrown(object::take_exception());
    // The text is searched for, not compared whole, since the matrix row lists only the start of
    // its message, up to the class name.
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
  // The rows that use g as receiver failed before recording anything.
  EXPECT_TRUE(data(g).commands.empty());
}

TEST_F(GraphicsTest, CopyFromCopiesTheDrawing) {
  const Value a = make_graphics(abi::kNull);
  // The string owner serves as a marker: copyFrom takes over the drawing but must leave the
  // target's owner alone.
  const Value b = make_graphics(str("owner"));
  run(a, {{"lineStyle", {num(4)}}, {"beginFill", {num(0x123456)}}, {"lineTo", {num(10), num(0)}}});
  run(b, {{"copyFrom", {a}}});
  EXPECT_EQ(data(b).commands.size(), 3u);
  EXPECT_TRUE(bounds_are(data(b), {-2, -2, 12, 2}));
  // The half width comes along with the commands, so that lines added to b after the copy widen
  // its bounds correctly.
  EXPECT_EQ(data(b).half_width, 2);
  EXPECT_TRUE(abi::is_string(data(b).owner));
  EXPECT_EQ(std::get<SolidPaint>(fill_at(data(b), 1)).color, 0xFF123456u);
  // Onto itself: an equal drawing with a new version.
  const std::uint64_t before = data(a).version();
  // Source and target are the same object here, so the copy must not empty the target before
  // reading the source.
  run(a, {{"copyFrom", {a}}});
  EXPECT_EQ(data(a).commands.size(), 3u);
  EXPECT_TRUE(bounds_are(data(a), {-2, -2, 12, 2}));
  EXPECT_NE(data(a).version(), before);
}

// A stamp is given out when version() is read after a change, not at the change itself. This lets
// a shape cache compare one number to learn whether the drawing has moved on.
TEST_F(GraphicsTest, AStampHoldsUntilTheNextChange) {
  const Value g = make_graphics(abi::kNull);
  // Uses expect_graphics because data() gives only const access, and this test appends commands
  // and sets the cache fields directly.
  GraphicsData& d = *expect_graphics(g).value();
  const std::uint64_t first = d.version();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(d.version(), first);  // reading again, with no change between, gives the same stamp
  // Many changes with no read between: one new stamp at the next read, then steady again.
  for (int i = 0; i < 1000; ++i) append_path_command(d, cmd::LineTo{double(i), 1});
  const std::uint64_t second = d.version();
  EXPECT_NE(second, first);
  EXPECT_EQ(d.version(), second);
  // A shape cached at a stamp is current until a change, and the check itself takes no stamp.
  d.cached_shape = std::make_shared<const render::RenderShape>();
  d.cached_version = d.version();
  EXPECT_TRUE(d.cached_shape_current());
  append_path_command(d, cmd::MoveTo{5, 5});
  EXPECT_FALSE(d.cached_shape_current());
  // Asked twice on purpose: the first answer must not alter the state in a way that makes the
  // stale shape look current.
  EXPECT_FALSE(d.cached_shape_current());
  const std::uint64_t third = d.version();
  EXPECT_NE(third, second);
  EXPECT_NE(third, d.cached_version);
  // Still stale after a new stamp was read, because cached_version keeps the old number until
  // someone caches a shape again.
  EXPECT_FALSE(d.cached_shape_current());
}

// Collects the stamp after each kind of change, including ones with no visible effect, such as
// endFill with no open fill or copying a cleared drawing onto itself.
TEST_F(GraphicsTest, VersionsAreNewAtEveryChange) {
  const Value g = make_graphics(abi::kNull);
  std::vector<std::uint64_t> seen = {data(g).version()};
  for (const Call& c : std::vector<Call>{{"moveTo", {}}, {"lineTo", {num(1), num(1)}}, {"endFill", {}}, {"clear", {}},
                                         {"copyFrom", {g}}}) {
    run(g, {c});
    seen.push_back(data(g).version());
  }
  // A different object must not repeat a number either, so a stamp identifies a state across
  // drawings, not just within one.
  seen.push_back(data(make_graphics(abi::kNull)).version());
  for (std::uint64_t v : seen) EXPECT_NE(v, 0u);
  // Sorting puts equal stamps side by side, where adjacent_find would find them.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  // drawTriangles and drawPath draw nothing and are reported once each.
  const std::size_t before = object::unimplemented_count();
  run(g, {{"drawTriangles", {}}, {"drawTriangles", {}}, {"drawPath", {}}});
  // Three calls add 2: the count goes up once per member, so the repeated drawTriangles adds
  // nothing.
  EXPECT_EQ(object::unimplemented_count(), before + 2);
  EXPECT_TRUE(data(g).commands.empty());
}

// The probes are the function pointers that install_drawing_hooks fills in, through which the
// display code reaches drawings without using GraphicsData itself.
TEST_F(GraphicsTest, ProbesAnswerForGraphicsOnly) {
  const flash::DisplayContentProbes& p = flash::display_content_probes();
  ASSERT_NE(p.make_graphics, nullptr);
  const Value owner = construct("Object").value;
  const Value g = p.make_graphics(owner);
  EXPECT_EQ(object::as_object(g)->cls->qualified_name, "flash.display::Graphics");
  EXPECT_EQ(data(g).owner, owner);
  EXPECT_TRUE(p.graphics_bounds(g).empty());
  run(g, {{"lineTo", {num(3), num(4)}}});
  const flash::Bounds b = p.graphics_bounds(g);
  EXPECT_TRUE(b.min_x == 0 && b.min_y == 0 && b.max_x == 3 && b.max_y == 4);
  const std::optional<flash::GraphicsPrint> print = p.graphics_print(g);
  ASSERT_TRUE(print.has_value());
  EXPECT_EQ(print->version, data(g).version());
  EXPECT_EQ(print->command_count, 1u);
  // No shape has been cached for this drawing yet, so there is no cached stamp to report.
  EXPECT_FALSE(print->cached_version.has_value());
  // A value that is no Graphics, even a plain number, gets an empty answer instead of an
  // exception.
  EXPECT_FALSE(p.graphics_print(owner).has_value());
  EXPECT_TRUE(p.graphics_bounds(owner).empty());
  EXPECT_TRUE(p.graphics_bounds(num(1)).empty());
}

// Compares addresses only and does not dereference o, so it can be asked about an object that has
// already been freed.
bool listed(const object::AsObject* o) {
  const auto& l = object::heap().objects;
  return std::find(l.begin(), l.end(), o) != l.end();
}

// Sweeping and freeing are finished here, so that a dead object has left the heap list before
// listed looks for it. The assertion returns from this helper only; the calling test carries on.
void collect_now() {
  ASSERT_TRUE(memory::collect().has_value());
  memory::finish_sweep(true);
  memory::wait_for_gc_free();
}

// The global binding keeps the Graphics reachable, and the bitmap is then held by nothing but the
// recorded paint. It must survive a collection while the command exists and go once clear has
// removed it.
TEST_F(GraphicsTest, BitmapPaintsKeepTheirValuesAlive) {
  memory::collector_config().serial = true;
  for (const char* member : {"beginBitmapFill", "lineBitmapStyle"}) {
    SCOPED_TRACE(member);
    const Value g = make_graphics(abi::kNull);
    builtins::bind_global(object::intern_str("heldGraphics"), object::NS_PUBLIC, g);
    // The stroke comes first because a line paint restyles an existing stroke; the table shows
    // lineGradientStyle recording nothing without one.
    if (std::string(member) == "lineBitmapStyle") run(g, {{"lineStyle", {num(1)}}});
    // This raw pointer is still in scope at the last check, which expects the object to be gone,
    // so it must not count as a reference.
    const object::AsObject* bitmap = object::as_object(construct("Object").value);
    run(g, {{member, {object::object_value(bitmap)}}});
    collect_now();
    EXPECT_TRUE(listed(bitmap));
    run(g, {{"clear", {}}});
    collect_now();
    EXPECT_FALSE(listed(bitmap));
  }
  // The collector settings are shared by the whole process, so serial mode is undone for the tests
  // that follow.
  memory::collector_config() = memory::config_from_switches();
}

}  // namespace
}  // namespace orv::drawing
