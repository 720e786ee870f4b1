/*
 * Builds shapes by two routes that end in the same RenderShape. A morph request tries the cache
 * first; on a miss the styles are blended by index, the two record lists are paired into one, and
 * the shape builder turns that list into paths. Graphics commands run in order through a
 * GraphicsConversion, which tracks the pen, the open fill and the open stroke and puts out each
 * fill ahead of the lines drawn with it. The morph cache is shared between threads under one
 * mutex, while a conversion belongs to a single call.
 */
#include "runtime/render/morph.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "runtime/drawing/graphics.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/shape_builder.h"

namespace orv::render {
namespace {

constexpr std::size_t kMorphCacheLimit = 65536;

struct MorphCache {
  std::mutex mutex;
  absl::flat_hash_map<std::uint32_t, SharedShape> map;
};

MorphCache& morph_cache() {
  static MorphCache* cache = new MorphCache;  // never destroyed: render workers may outlive exit
  return *cache;
}

// At t = 0 this is s exactly; at t = 1 rounding may leave it a last bit away from e.
double lerp(double s, double e, double t) { return s + (e - s) * t; }

// Rounds to the nearest, halves upward: 0 to 255 at t = 0.5 is 127.5 and gives 128. The clamp
// matters only for a t outside [0, 1].
std::uint32_t lerp_byte(std::uint32_t s, std::uint32_t e, double t) {
  const double v = std::round(lerp(static_cast<double>(s), static_cast<double>(e), t));
  return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Each channel is blended alone, so a falling one cannot borrow from its neighbour: 0x00FF0000 to
// 0x000000FF at t = 0.5 gives 0x00800080.
std::uint32_t lerp_argb(std::uint32_t s, std::uint32_t e, double t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= lerp_byte((s >> shift) & 0xFF, (e >> shift) & 0xFF, t) << shift;
  return out;
}

// Blends the coefficients, not the angle: halfway between the identity and a half turn a, b, c and
// d are all 0.
PaintMatrix lerp_matrix(const PaintMatrix& s, const PaintMatrix& e, double t) {
  return {lerp(s.a, e.a, t), lerp(s.b, e.b, t), lerp(s.c, e.c, t), lerp(s.d, e.d, t), lerp(s.tx, e.tx, t),
          lerp(s.ty, e.ty, t)};
}

PathPoint lerp_point(const PathPoint& s, const PathPoint& e, double t) { return {lerp(s.x, e.x, t), lerp(s.y, e.y, t)}; }

PathPoint midpoint(const PathPoint& a, const PathPoint& b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

bool is_move(const PixelShapeRecord& r) { return r.kind == PixelShapeRecord::Kind::style_change && r.move_to; }

// The start records paired with the end records into one interpolated list.
std::vector<PixelShapeRecord> pair_morph_records(const std::vector<PixelShapeRecord>& start,
                                                 const std::vector<PixelShapeRecord>& end, double t) {
  // The start list leads: each of its records gives one output record with its own styles, and the
  // end list supplies points only.
  std::vector<PixelShapeRecord> out;
  out.reserve(start.size());
  // j only moves forward, so no end record is used twice. sp and ep are the pens of the start and
  // end outlines.
  std::size_t j = 0;
  PathPoint sp, ep;
  for (const PixelShapeRecord& r : start) {
    if (r.kind == PixelShapeRecord::Kind::style_change) {
      PixelShapeRecord o;
      o.kind = PixelShapeRecord::Kind::style_change;
      o.fill0 = r.fill0;
      o.fill1 = r.fill1;
      o.line = r.line;
      if (r.move_to) {
        // Only a move standing next in the end list is taken. Otherwise the end pen stays put and
        // the start's move is blended towards it.
        if (j < end.size() && is_move(end[j])) {
          ep = *end[j].move_to;
          ++j;
        }
        o.move_to = lerp_point(*r.move_to, ep, t);
        sp = *r.move_to;
      }
      out.push_back(o);
      continue;
    }
    // The partner edge: the next edge of the end list, passing its move-tos.
    const PixelShapeRecord* partner = nullptr;
    while (j < end.size()) {
      const PixelShapeRecord& e = end[j++];
      if (e.kind == PixelShapeRecord::Kind::edge) {
        partner = &e;
        break;
      }
      // A move passed on the way still sets the end pen, which the midpoint of a straight partner
      // edge is measured from.
      if (e.move_to) ep = *e.move_to;
    }
    // Once the end list runs out, the remaining start edges shrink towards its last point as t
    // nears 1.
    const PathPoint ea = partner != nullptr ? partner->anchor : ep;
    const bool end_curved = partner != nullptr && partner->curved;
    PixelShapeRecord o;
    o.kind = PixelShapeRecord::Kind::edge;
    o.anchor = lerp_point(r.anchor, ea, t);
    // One curved side makes the result curved. The straight side gets its midpoint as control,
    // which traces the same line: a straight (0,0) to (10,0) against a control of (5,10) gives
    // (5,5) at t = 0.5.
    if (r.curved || end_curved) {
      const PathPoint sc = r.curved ? r.control : midpoint(sp, r.anchor);
      const PathPoint ec = end_curved ? partner->control : midpoint(ep, ea);
      o.curved = true;
      o.control = lerp_point(sc, ec, t);
    }
    out.push_back(o);
    // The pens move only now, because the midpoints above need the points where the edges begin.
    sp = r.anchor;
    ep = ea;
  }
  return out;
}

RenderShape build_morph(const swf::MorphShapeDefinition& def, std::uint16_t ratio) {
  // Dividing by 65535 rather than 65536 makes the largest ratio exactly 1.
  const double t = ratio / 65535.0;
  const std::size_t fill_count = std::min(def.start.fill_styles.size(), def.end.fill_styles.size());
  std::vector<std::optional<Paint>> fills;
  fills.reserve(fill_count);
  for (std::size_t i = 0; i < fill_count; ++i) {
    // A fill without a paint is still pushed as an empty entry, so the indices of the later fills
    // hold.
    fills.push_back(
        lerp_morph_paint(convert_fill_style(def.start.fill_styles[i]), convert_fill_style(def.end.fill_styles[i]), t));
  }
  const std::size_t line_count = std::min(def.start.line_styles.size(), def.end.line_styles.size());
  std::vector<StrokeStyle> lines;
  lines.reserve(line_count);
  for (std::size_t i = 0; i < line_count; ++i) {
    StrokeStyle s = convert_line_style(def.start.line_styles[i]);
    const StrokeStyle e = convert_line_style(def.end.line_styles[i]);
    // Only width and paint are blended; joins, caps and scale flags stay those of the start line.
    s.width = lerp(s.width, e.width, t);
    s.paint = lerp_morph_paint(s.paint, e.paint, t).value_or(Paint{SolidPaint{0}});
    lines.push_back(std::move(s));
  }
  const auto start = resolve_shape_records(def.start.records);
  const auto end = resolve_shape_records(def.end.records);
  const auto paired = pair_morph_records(start, end, t);
  ShapeBuilder builder = new_shape_builder(std::move(fills), std::move(lines));
  return convert_shape_records(builder, paired, false);
}

StrokeStyle stroke_style_of(const drawing::StrokeStyle& s) {
  StrokeStyle out;
  if (s.joints == 2) {
    out.join = StrokeStyle::miter_join;
    out.miter_limit = s.miter_limit;
  } else {
    out.join = s.joints == 1 ? StrokeStyle::bevel_join : StrokeStyle::round_join;
  }
  out.paint = s.paint ? paint_from_graphics(*s.paint) : Paint{SolidPaint{s.color}};
  out.width = s.thickness;
  // Mode 0 scales the width on both axes, 3 on x alone, 2 on y alone, and other values on neither.
  out.scale_x = s.scale_mode == 0 || s.scale_mode == 3;
  out.scale_y = s.scale_mode == 0 || s.scale_mode == 2;
  const std::uint8_t cap = s.caps == 1 ? StrokeStyle::no_cap : (s.caps == 2 ? StrokeStyle::square_cap : StrokeStyle::round_cap);
  out.start_cap = cap;
  out.end_cap = cap;
  return out;
}

// The state of one Graphics conversion.
class GraphicsConversion {
 public:
  // Picks the `on` overload for the command's type, so a new command type needs its own overload
  // to compile.
  void run(const drawing::GraphicsCommand& c) {
    std::visit([this](const auto& v) { on(v); }, c);
  }

  // Ends the conversion and empties it, so it is called once, after the last command. The order is
  // fill, waiting strokes, open stroke, which keeps lines after the fill they belong to.
  RenderShape finish() {
    close_fill();
    if (fill_ && !fill_->segments.empty()) output_.emplace_back(std::move(*fill_));
    fill_.reset();
    flush_pending();
    if (stroke_) push_stroke_path(output_, std::move(*stroke_));
    stroke_.reset();
    RenderShape shape;
    // Measured before output_ is moved into the shape.
    const PathExtent extent = path_bounds(output_);
    shape.paths = std::move(output_);
    shape.bounds = extent.bounds;
    shape.stroke_margin = extent.stroke_margin;
    shape.widest_line = extent.widest_line;
    shape.one_scale_margin = extent.one_scale_margin;
    return shape;
  }

 private:
  // A segment goes to both the open fill and the open stroke; with neither open it is dropped,
  // though the callers still move the pen.
  void add(const PathSegment& s) {
    if (fill_) fill_->segments.push_back(s);
    if (stroke_) {
      if (stroke_->subpaths.empty()) stroke_->subpaths.emplace_back();
      stroke_->subpaths.back().push_back(s);
    }
  }
  void close_fill() {
    // A NaN coordinate counts as different.
    if (fill_ && !(pen_.x == start_.x && pen_.y == start_.y)) {
      // Goes through add, so an open stroke gets the closing edge too: after (0,0), (10,0),
      // (10,10) both receive the line back to (0,0).
      add(PathSegment{PathSegment::line, pen_, start_, {}, {}});
      pen_ = start_;
    }
  }
  void flush_pending() {
    for (StrokePath& s : pending_) push_stroke_path(output_, std::move(s));
    pending_.clear();
  }
  // Splits the open stroke at the end of the fill: the part drawn so far goes out behind this
  // fill, and a new stroke of the same style carries on, to land after whatever fill comes next.
  void end_fill() {
    close_fill();
    if (fill_ && !fill_->segments.empty()) output_.emplace_back(std::move(*fill_));
    fill_.reset();
    flush_pending();
    if (stroke_) {
      StrokePath next;
      // Copied, not moved: the old stroke still needs its style when it is pushed below.
      next.style = stroke_->style;
      next.subpaths.emplace_back();
      push_stroke_path(output_, std::move(*stroke_));
      stroke_ = std::move(next);
    }
    // The next contour starts at the pen, so a fill begun without a MoveTo closes back to this
    // point.
    start_ = pen_;
  }

  void on(const drawing::cmd::MoveTo& c) {
    // Must come before the pen moves, since the closing edge runs from the old pen to the old
    // start. The fill itself stays open and can hold several contours.
    close_fill();
    pen_ = start_ = {c.x, c.y};
    if (stroke_) stroke_->subpaths.emplace_back();
  }
  void on(const drawing::cmd::LineTo& c) {
    const PathPoint to{c.x, c.y};
    add(PathSegment{PathSegment::line, pen_, to, {}, {}});
    pen_ = to;
  }
  void on(const drawing::cmd::CurveTo& c) {
    const PathPoint to{c.anchor_x, c.anchor_y};
    add(PathSegment{PathSegment::quadratic, pen_, {c.control_x, c.control_y}, to, {}});
    pen_ = to;
  }
  void on(const drawing::cmd::CubicCurveTo& c) {
    const PathPoint to{c.anchor_x, c.anchor_y};
    add(PathSegment{PathSegment::cubic, pen_, {c.control1_x, c.control1_y}, {c.control2_x, c.control2_y}, to});
    pen_ = to;
  }
  void on(const drawing::cmd::BeginFill& c) {
    // Puts out a fill still open, so a second BeginFill needs no EndFill between.
    end_fill();
    FillPath f;
    f.paint = paint_from_graphics(*c.paint);
    fill_ = std::move(f);
  }
  void on(const drawing::cmd::EndFill&) { end_fill(); }
  void on(const drawing::cmd::LineStyle& c) {
    if (stroke_) {
      if (fill_) {
        // The fill is not in the output yet, so its finished lines wait. Fill, line A, line B,
        // EndFill comes out as fill, A, B.
        pending_.push_back(std::move(*stroke_));
      } else {
        push_stroke_path(output_, std::move(*stroke_));
      }
      stroke_.reset();
    }
    // A null style turns lines off, but only after the old stroke has been put away above.
    if (c.style == nullptr) return;
    StrokePath s;
    s.style = stroke_style_of(*c.style);
    s.subpaths.emplace_back();
    stroke_ = std::move(s);
  }

  std::vector<RenderPath> output_;
  std::optional<FillPath> fill_;
  std::optional<StrokePath> stroke_;
  // Strokes finished while a fill is open, in drawing order; flushed right after that fill.
  std::vector<StrokePath> pending_;
  // The current point, and the first point of the contour being drawn.
  PathPoint pen_, start_;
};

}  // namespace

SharedShape morph_shape_at(std::uint16_t id, std::uint16_t ratio) {
  MorphCache& cache = morph_cache();
  // The id fills the high half and the ratio the low, so no two pairs share a key: id 5 at ratio 3
  // is 0x00050003. The cast comes first because a uint16_t would be shifted as a signed int.
  const std::uint32_t key = static_cast<std::uint32_t>(id) << 16 | ratio;
  {
    std::lock_guard lock(cache.mutex);
    // Shapes already handed out outlive the clearing through their shared pointers.
    if (cache.map.size() > kMorphCacheLimit) cache.map.clear();
    const auto it = cache.map.find(key);
    if (it != cache.map.end()) return it->second;
  }
  const swf::MorphShapeDefinition* def = flash::asset_library().morph_shape(id);
  // The miss is not cached, so an absent id is looked up again on each request.
  if (def == nullptr) return nullptr;
  // Built with no lock held, so a slow morph does not block other requests.
  auto shape = std::make_shared<const RenderShape>(build_morph(*def, ratio));
  std::lock_guard lock(cache.mutex);
  // If another thread stored the same key first, try_emplace keeps that shape and both callers
  // share it.
  return cache.map.try_emplace(key, std::move(shape)).first->second;
}

std::size_t morph_cache_size() {
  MorphCache& cache = morph_cache();
  std::lock_guard lock(cache.mutex);
  return cache.map.size();
}

void clear_morph_cache() {
  MorphCache& cache = morph_cache();
  std::lock_guard lock(cache.mutex);
  cache.map.clear();
}

std::optional<Paint> lerp_morph_paint(const std::optional<Paint>& start, const std::optional<Paint>& end, double t) {
  if (!start) return std::nullopt;
  // Past this test both paints hold the same kind, so the std::get calls on the end paint cannot
  // throw.
  if (!end || start->index() != end->index()) return start;
  if (const auto* s = std::get_if<SolidPaint>(&*start)) {
    return Paint{SolidPaint{lerp_argb(s->argb, std::get<SolidPaint>(*end).argb, t)}};
  }
  if (const auto* s = std::get_if<GradientPaint>(&*start)) {
    const auto& e = std::get<GradientPaint>(*end);
    // The copy keeps the start's kind, spread and interpolation, and also its stops beyond the
    // shorter list: with 4 start and 3 end stops the fourth stays as it was.
    GradientPaint g = *s;
    const std::size_t n = std::min(s->stops.size(), e.stops.size());
    for (std::size_t i = 0; i < n; ++i) {
      g.stops[i].ratio = static_cast<std::uint8_t>(lerp_byte(s->stops[i].ratio, e.stops[i].ratio, t));
      g.stops[i].argb = lerp_argb(s->stops[i].argb, e.stops[i].argb, t);
    }
    g.matrix = lerp_matrix(s->matrix, e.matrix, t);
    g.focal = lerp(s->focal, e.focal, t);
    return Paint{std::move(g)};
  }
  const auto& s = std::get<BitmapPaint>(*start);
  // Only the matrix is blended; the bitmap and its repeat and smooth flags are the start's.
  BitmapPaint b = s;
  b.matrix = lerp_matrix(s.matrix, std::get<BitmapPaint>(*end).matrix, t);
  return Paint{std::move(b)};
}

Paint paint_from_graphics(const drawing::GraphicsPaint& paint) {
  if (const auto* s = std::get_if<drawing::SolidPaint>(&paint)) return SolidPaint{s->color};
  if (const auto* g = std::get_if<drawing::GradientPaint>(&paint)) {
    GradientPaint out;
    out.stops.reserve(g->stops.size());
    for (const drawing::GradientStop& stop : g->stops) out.stops.push_back({stop.ratio, stop.color});
    const auto& m = g->matrix;
    out.matrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
    out.focal = g->focal;
    out.kind = g->radial ? 1 : 0;
    out.interpolation = g->linear_rgb ? 1 : 0;
    out.spread = g->spread;
    return out;
  }
  const auto& b = std::get<drawing::BitmapPaint>(paint);
  BitmapPaint out;
  out.source = BitmapDataSource{b.bitmap};
  out.matrix = {b.matrix[0], b.matrix[1], b.matrix[2], b.matrix[3], b.matrix[4], b.matrix[5]};
  out.repeat = b.repeat ? 1 : 0;
  out.smooth = b.smooth ? 1 : 0;
  return out;
}

void push_stroke_path(std::vector<RenderPath>& out, StrokePath stroke) {
  // Each MoveTo and LineStyle opens a subpath before anything is drawn in it, so two moves in a
  // row leave an empty one.
  std::erase_if(stroke.subpaths, [](const std::vector<PathSegment>& s) { return s.empty(); });
  if (!stroke.subpaths.empty()) out.emplace_back(std::move(stroke));
}

RenderShape shape_from_graphics(const drawing::CommandList& commands) {
  GraphicsConversion conversion;
  commands.for_each([&conversion](const drawing::GraphicsCommand& c) { conversion.run(c); });
  return conversion.finish();
}

SharedShape current_graphics_shape(abi::Value graphics) {
  const drawing::GraphicsData* data = drawing::graphics_data_of(graphics);
  if (data == nullptr || data->commands.empty()) return nullptr;
  if (data->cached_shape_current()) return data->cached_shape;
  // Not stored back into the Graphics data, so each call converts again until the cached shape is
  // current.
  return std::make_shared<const RenderShape>(shape_from_graphics(data->commands));
}

bool morph_hit(std::uint16_t id, std::uint16_t ratio, double x, double y) {
  // Tested first because a cache miss in morph_shape_at reads the asset library.
  if (!flash::asset_library_loaded()) return false;
  const SharedShape shape = morph_shape_at(id, ratio);
  return shape != nullptr && shape_hit_test(*shape, x, y);
}

bool graphics_hit(abi::Value graphics, double x, double y) {
  const SharedShape shape = current_graphics_shape(graphics);
  return shape != nullptr && shape_hit_test(*shape, x, y);
}

}  // namespace orv::render
