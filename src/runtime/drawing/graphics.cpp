/*
 * Records drawing commands in GraphicsData together with the state they grow: bounds, pen position
 * and stroke width. The append functions push a command kind and its data onto separate lists and
 * mark the drawing changed; curves also extend the bounds and move the pen. Because the lists are
 * separate, kinds and data have to be pushed in step. Other functions turn script values into
 * colours, number lists and gradients. A script object carries the GraphicsData as its host
 * payload, and the probes read the bounds and a print of the drawing through that object.
 */
#include "runtime/drawing/graphics.h"

#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "runtime/drawing/version.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::drawing {

namespace {

using object::AsObject;

// The bounds, the pen and the stroke width: what a drawing's next command grows from.
void copy_drawing_state(GraphicsData& to, const GraphicsData& from) {
  to.min_x = from.min_x;
  to.min_y = from.min_y;
  to.max_x = from.max_x;
  to.max_y = from.max_y;
  to.pen_x = from.pen_x;
  to.pen_y = from.pen_y;
  to.pen_counted = from.pen_counted;
  to.half_width = from.half_width;
}

// The two go together: graphics_print reports the bitmaps only while a cached shape is present.
void drop_cached_shape(GraphicsData& g) {
  g.cached_shape.reset();
  g.cached_bitmaps.clear();
}

void mark_paint(memory::MarkStack& stack, const GraphicsPaint& p) {
  if (const auto* b = std::get_if<BitmapPaint>(&p)) memory::mark_value(stack, b->bitmap);
}

// Truncated toward zero into a 64-bit integer, saturating, NaN 0.
std::int64_t truncate_saturating(double d) {
  // Only NaN differs from itself; it has to be caught here because the cast below is undefined for
  // it.
  if (!(d == d)) return 0;
  // The literal rounds to 2^63, the first double too large for the type, so >= stops it before the
  // cast.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

// A text conversion whose failure counts as any other text: the exception is dropped.
const object::AsString* text_or_none(Value v) {
  const Result<object::AsString*> s = object::to_string(v);
  if (!s) {
    (void)object::take_exception();
    return nullptr;
  }
  return *s;
}

// A null string, left by a failed conversion, matches no text, so the caller falls to its default
// choice.
bool text_is(const object::AsString* s, std::u16string_view want) { return s != nullptr && s->units() == want; }

Value arg_or_undefined(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  return i < argc ? argv[i] : abi::kUndefined;
}

}  // namespace

// The owner and the bitmaps in fills and strokes are script values the collector has to see. A
// stroke entry may be empty or have no paint, so both are tested first. A new field that holds a
// script value needs marking here too.
void GraphicsData::trace(memory::MarkStack& stack) const {
  memory::mark_value(stack, owner);
  for (const GraphicsPaint& p : commands.fills) mark_paint(stack, p);
  for (const std::optional<StrokeStyle>& s : commands.strokes) {
    if (s && s->paint) mark_paint(stack, *s->paint);
  }
}

// Answers null without raising, for callers that treat a foreign value as having no drawing;
// expect_graphics raises an error instead.
const GraphicsData* graphics_data_of(Value v) {
  if (!abi::is_object(v)) return nullptr;
  const AsObject* o = object::as_object(v);
  if (o->kind != object::ObjectKind::kHost) return nullptr;
  return o->payload.host.get<GraphicsData>();
}

Result<GraphicsData*> expect_graphics(Value v) {
  if (!abi::is_object(v)) return object::raise(object::ErrorText::kNullReference);
  AsObject* o = object::as_object(v);
  GraphicsData* g = o->kind == object::ObjectKind::kHost ? o->payload.host.get_mut<GraphicsData>() : nullptr;
  if (g == nullptr) return object::raise(object::ErrorText::kNotAGraphics);
  return g;
}

// include_pen comes first, while the pen still stands at the curve's start. The control point is
// counted too: a curve stays within the hull of its points, so the bounds may be wider than the
// path but do not cut it.
void append_path_command(GraphicsData& g, const cmd::CurveTo& c) {
  include_pen(g);
  include_point(g, c.control_x, c.control_y);
  include_point(g, c.anchor_x, c.anchor_y);
  g.pen_x = c.anchor_x;
  g.pen_y = c.anchor_y;
  g.commands.push_kind(CommandKind::kCurveTo);
  const PathPoint pts[2] = {{c.control_x, c.control_y}, {c.anchor_x, c.anchor_y}};
  g.commands.points.append(pts, 2);
  g.mark_changed();
}

// Works in the order of the quadratic curve, but adds three points, so whoever reads the points
// must take three for this kind and two for kCurveTo.
void append_path_command(GraphicsData& g, const cmd::CubicCurveTo& c) {
  include_pen(g);
  include_point(g, c.control1_x, c.control1_y);
  include_point(g, c.control2_x, c.control2_y);
  include_point(g, c.anchor_x, c.anchor_y);
  g.pen_x = c.anchor_x;
  g.pen_y = c.anchor_y;
  g.commands.push_kind(CommandKind::kCubicCurveTo);
  const PathPoint pts[3] = {{c.control1_x, c.control1_y}, {c.control2_x, c.control2_y}, {c.anchor_x, c.anchor_y}};
  g.commands.points.append(pts, 3);
  g.mark_changed();
}

// Carries no data, so only the list of kinds grows; the bounds and the pen stay as they are.
void append_path_command(GraphicsData& g, const cmd::EndFill&) {
  g.commands.push_kind(CommandKind::kEndFill);
  g.mark_changed();
}

void append_line_style(GraphicsData& g, std::optional<StrokeStyle> style) {
  // A stroke thinner than 1 counts as 1: thickness 0 gives 0.5, thickness 6 gives 3, and no style
  // gives 0.
  g.half_width = style ? std::max(style->thickness, 1.0) * 0.5 : 0.0;
  g.pen_counted = false;
  g.commands.push_kind(CommandKind::kLineStyle);
  // An empty style is pushed as well, which keeps one strokes entry for each kLineStyle command.
  g.commands.strokes.push_back(std::move(style));
  g.mark_changed();
}

// The kind and its paint are pushed together, so the nth kBeginFill matches the nth entry of
// fills.
void append_fill(GraphicsData& g, GraphicsPaint paint) {
  g.commands.push_kind(CommandKind::kBeginFill);
  g.commands.fills.push_back(std::move(paint));
  g.mark_changed();
}

// Draws eight quadratic arcs of 45 degrees from the rightmost point. Each control point sits at
// the arc's middle angle, pushed out by k to where the tangents at both ends meet. For a box at 0,
// 0 of 200 by 100 the centre is (100, 50), the path starts at (200, 50) and the second arc ends at
// (100, 100).
void append_ellipse(GraphicsData& g, double x, double y, double width, double height) {
  constexpr double k = 1.082392200292394;  // 1 / cos(pi / 8)
  constexpr double pi = std::numbers::pi;
  const double rx = width / 2, ry = height / 2;
  const double cx = x + rx, cy = y + ry;
  append_path_command(g, cmd::MoveTo{cx + rx, cy});
  for (int i = 1; i <= 8; ++i) {
    const double tc = (2 * i - 1) * pi / 8;
    const double ta = i * pi / 4;
    append_path_command(g, cmd::CurveTo{cx + std::cos(tc) * (rx * k), cy + std::sin(tc) * (ry * k),
                                        cx + std::cos(ta) * rx, cy + std::sin(ta) * ry});
  }
}

void clear_graphics(GraphicsData& g) {
  g.commands = {};
  // A default GraphicsData supplies the starting bounds, pen and stroke width; the owner is kept.
  copy_drawing_state(g, GraphicsData{});
  drop_cached_shape(g);
  g.mark_changed();
}

// The owner and the cached shape are left unset: the result holds only what replace_drawing needs
// to put the drawing into another GraphicsData.
GraphicsData drawing_copy(const GraphicsData& from) {
  GraphicsData c;
  c.commands = from.commands;
  copy_drawing_state(c, from);
  return c;
}

void replace_drawing(GraphicsData& g, GraphicsData&& copy) {
  g.commands = std::move(copy.commands);
  copy_drawing_state(g, copy);
  // The cached shape belongs to the commands just replaced.
  drop_cached_shape(g);
  g.mark_changed();
}

// A value that is neither Array nor Vector gives an empty list, not an error; a gradient with such
// a list ends up without stops.
Result<std::vector<double>> number_list(Value v) {
  std::vector<double> out;
  if (!abi::is_object(v)) return out;
  const AsObject* o = object::as_object(v);
  if (o->kind != object::ObjectKind::kArray && o->kind != object::ObjectKind::kVector) return out;
  // ToNumber may run code that changes the list: read the length and the element anew each step.
  auto elements = [o]() -> const object::ElementsPayload& {
    return o->kind == object::ObjectKind::kArray ? o->payload.array : o->payload.vector.elements;
  };
  for (std::uint64_t i = 0; i < elements().length; ++i) {
    const Result<double> d = object::to_number(elements().data[i]);
    if (!d) return std::unexpected(d.error());
    out.push_back(*d);
  }
  return out;
}

StrokeStyle clone_stroke_style(const StrokeStyle& s) { return s; }

// The colour converts before the alpha, so its exception comes first. Bits above the low 24 are
// dropped: 0x12345678 leaves 0x345678 beneath the alpha byte.
Result<std::uint32_t> argb(Value color, Value alpha) {
  std::uint32_t rgb;
  if (abi::is_int(color)) {
    rgb = static_cast<std::uint32_t>(abi::as_int(color));
  } else {
    const Result<double> c = object::to_number(color);
    if (!c) return std::unexpected(c.error());
    rgb = object::double_to_uint32(*c);
  }
  const Result<double> a = object::to_number(alpha);
  if (!a) return std::unexpected(a.error());
  return static_cast<std::uint32_t>(alpha_byte(*a)) << 24 | (rgb & 0xFFFFFFu);
}

// Conversions can run script code, so the arguments are read strictly in order and the first
// failure ends the reading. The spread and interpolation texts are the exception: a failure there
// only selects the default.
Result<GradientPaint> graphics_gradient_args(const Value* argv, std::uint64_t argc) {
  auto at = [&](std::uint64_t i) { return arg_or_undefined(argv, argc, i); };
  GradientPaint p;
  const Result<object::AsString*> type = object::to_string(at(0));
  if (!type) return std::unexpected(type.error());
  p.radial = (*type)->units() == u"radial";
  Result<std::vector<double>> colors = number_list(at(1));
  if (!colors) return std::unexpected(colors.error());
  Result<std::vector<double>> alphas = number_list(at(2));
  if (!alphas) return std::unexpected(alphas.error());
  Result<std::vector<double>> ratios = number_list(at(3));
  if (!ratios) return std::unexpected(ratios.error());
  // A throw is kept apart from a value that gives no matrix, which falls back to the default box:
  // there 819.2 maps to 819.2 * 0.06103515625 + 50 = 100, the box's edge.
  const flash::GeomNumbers<6> m = flash::arg_matrix(at(4));
  if (m.result == flash::GeomRead::kThrew) return std::unexpected(object::Thrown{});
  // A 100 by 100 box at the origin: 100 / 1638.4 per unit.
  p.matrix = m.result == flash::GeomRead::kValue ? m.v : PaintMatrix{0.06103515625, 0, 0, 0.06103515625, 50, 50};
  if (argc > 5) {
    const object::AsString* spread = text_or_none(argv[5]);
    p.spread = text_is(spread, u"repeat") ? 2 : text_is(spread, u"reflect") ? 1 : 0;
  }
  if (argc > 6) p.linear_rgb = text_is(text_or_none(argv[6]), u"linearRGB");
  if (argc > 7) {
    const Result<double> focal = object::to_number(argv[7]);
    if (!focal) return std::unexpected(focal.error());
    p.focal = *focal;
  }
  // Lists of unequal length are cut to the shortest: three colours, three alphas and two ratios
  // give two stops.
  const std::size_t n = std::min({colors->size(), alphas->size(), ratios->size(), kMaxGradientStops});
  p.stops.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double r = (*ratios)[i];
    // NaN is replaced first, since clamp would let it through to the cast. 300 becomes 255 and
    // 127.9 becomes 127.
    const auto ratio = static_cast<std::uint8_t>(r == r ? std::clamp(r, 0.0, 255.0) : 0.0);
    // Saturating before the mask keeps huge values castable, and negatives wrap: -1 gives
    // 0xFFFFFF.
    const auto rgb = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_saturating((*colors)[i])) & 0xFFFFFFu);
    p.stops.push_back({ratio, static_cast<std::uint32_t>(alpha_byte((*alphas)[i])) << 24 | rgb});
  }
  return p;
}

Value make_graphics(Value owner) {
  object::AsClass* cls = flash::flash_classes().graphics;
  object::ObjectPayload payload;
  payload.host = object::make_host_data<GraphicsData>();
  GraphicsData* g = payload.host.get_mut<GraphicsData>();
  // trace marks this value, so the owner stays alive while its Graphics is reachable.
  g->owner = owner;
  return object::object_value(
      object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kHost, payload));
}

flash::Bounds graphics_bounds(Value graphics) {
  const GraphicsData* g = graphics_data_of(graphics);
  if (g == nullptr) return {};
  return {g->min_x, g->min_y, g->max_x, g->max_y};
}

std::optional<flash::GraphicsPrint> graphics_print(Value graphics) {
  const GraphicsData* g = graphics_data_of(graphics);
  if (g == nullptr) return std::nullopt;
  flash::GraphicsPrint p{g->version(), g->commands.size(), std::nullopt, {}};
  // The cache fields are filled only while a shape exists; cached_version can then be compared
  // with the current version.
  if (g->cached_shape != nullptr) {
    p.cached_version = g->cached_version;
    p.cached_bitmaps = g->cached_bitmaps;
  }
  return p;
}

void install_graphics_probes() {
  flash::DisplayContentProbes& p = flash::display_content_probes();
  p.graphics_bounds = &graphics_bounds;
  p.make_graphics = &make_graphics;
  p.graphics_print = &graphics_print;
}

}  // namespace orv::drawing
