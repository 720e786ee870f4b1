#include "runtime/drawing/graphics_natives.h"

#include <array>
#include <cmath>
#include <utility>

#include "runtime/drawing/graphics.h"
#include "runtime/flash/geom.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::drawing {

namespace {

constexpr Value kOne = abi::box_int(1);

NativeResult threw() { return object::native_threw(); }
NativeResult done() { return object::native_value(abi::kUndefined); }

NativeResult finish(const Result<void>& r) { return r ? done() : threw(); }

// The first N arguments through ToNumber in order; a missing one is 0.
// The first N arguments through ToNumber in order (a missing one is 0); false when one threw.
template <std::size_t N>
bool numbers(const Value* argv, std::uint64_t argc, std::array<double, N>& out) {
  out.fill(0);
  for (std::size_t i = 0; i < N && i < argc; ++i) {
    if (abi::is_double(argv[i])) {  // the common case, without a call
      out[i] = abi::as_double(argv[i]);
      continue;
    }
    const Result<double> d = object::to_number(argv[i]);
    if (!d) return false;
    out[i] = *d;
  }
  return true;
}

// Appends every command, or none when the receiver is no Graphics.
template <typename... C>
NativeResult append_all(Value receiver, const C&... commands) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  (append_path_command(**g, commands), ...);
  return done();
}

NativeResult append_rect(Value receiver, double x, double y, double w, double h) {
  return append_all(receiver, cmd::MoveTo{x, y}, cmd::LineTo{x + w, y}, cmd::LineTo{x + w, y + h},
                    cmd::LineTo{x, y + h}, cmd::LineTo{x, y});
}

NativeResult append_fill_to(Value receiver, GraphicsPaint paint) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  append_fill(**g, std::move(paint));
  return done();
}

NativeResult append_line_style_to(Value receiver, std::optional<StrokeStyle> style) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  append_line_style(**g, std::move(style));
  return done();
}

// The mode of a lineStyle text argument: the index of the first matching name, plus 1; 0 for
// any other text, for a missing argument and for one whose text cannot be made.
template <std::size_t N>
std::uint8_t mode_arg(const Value* argv, std::uint64_t argc, std::uint64_t i,
                      const std::array<std::u16string_view, N>& names) {
  if (i >= argc) return 0;
  const Result<object::AsString*> s = object::to_string(argv[i]);
  if (!s) {
    (void)object::take_exception();
    return 0;
  }
  for (std::size_t k = 0; k < N; ++k) {
    if ((*s)->units() == names[k]) return static_cast<std::uint8_t>(k + 1);
  }
  return 0;
}

// The bitmap paint of beginBitmapFill and lineBitmapStyle from its four arguments.
Result<BitmapPaint> bitmap_args(const Value* argv, std::uint64_t argc) {
  BitmapPaint p;
  p.bitmap = argc > 0 ? argv[0] : abi::kUndefined;
  const flash::GeomNumbers<6> m = flash::arg_matrix(argc > 1 ? argv[1] : abi::kUndefined);
  if (m.result == flash::GeomRead::kThrew) return std::unexpected(object::Thrown{});
  if (m.result == flash::GeomRead::kValue) p.matrix = m.v;
  if (argc > 2) p.repeat = object::to_boolean(argv[2]);
  if (argc > 3) p.smooth = object::to_boolean(argv[3]);
  return p;
}

// A new LineStyle copying the latest one with the paint replaced; nothing when the latest has no
// style or there is none.
NativeResult restyle_latest_stroke(Value receiver, GraphicsPaint paint) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  // The strokes are in the order of their LineStyle commands: the last is the latest.
  const std::vector<std::optional<StrokeStyle>>& strokes = (*g)->commands.strokes;
  if (strokes.empty() || !strokes.back()) return done();
  StrokeStyle s = clone_stroke_style(*strokes.back());
  s.paint = std::move(paint);
  append_line_style(**g, std::move(s));
  return done();
}

}  // namespace

NativeResult graphics_clear(Value receiver, const Value*, std::uint64_t) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  clear_graphics(**g);
  return done();
}

NativeResult graphics_begin_fill(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::uint32_t> c = argb(argc > 0 ? argv[0] : abi::kIntZero, argc > 1 ? argv[1] : kOne);
  if (!c) return threw();
  return append_fill_to(receiver, SolidPaint{*c});
}

NativeResult graphics_begin_gradient_fill(Value receiver, const Value* argv, std::uint64_t argc) {
  Result<GradientPaint> p = graphics_gradient_args(argv, argc);
  if (!p) return threw();
  return append_fill_to(receiver, std::move(*p));
}

NativeResult graphics_begin_bitmap_fill(Value receiver, const Value* argv, std::uint64_t argc) {
  if (argc == 0 || abi::is_nullish(argv[0])) {
    object::throw_null_parameter("bitmap");
    return threw();
  }
  Result<BitmapPaint> p = bitmap_args(argv, argc);
  if (!p) return threw();
  return append_fill_to(receiver, std::move(*p));
}

NativeResult graphics_end_fill(Value receiver, const Value*, std::uint64_t) {
  return finish(append_to_graphics(receiver, cmd::EndFill{}));
}

NativeResult graphics_line_style(Value receiver, const Value* argv, std::uint64_t argc) {
  double thickness = NAN;
  if (argc > 0) {
    const Result<double> t = object::to_number(argv[0]);
    if (!t) return threw();
    thickness = *t;
  }
  if (!(thickness == thickness)) return append_line_style_to(receiver, std::nullopt);
  const Result<std::uint32_t> color = argb(argc > 1 ? argv[1] : abi::kIntZero, argc > 2 ? argv[2] : kOne);
  if (!color) return threw();
  // pixelHinting (argument 3) has no effect here.
  StrokeStyle s;
  s.thickness = std::clamp(thickness, 0.0, 255.0);
  s.color = *color;
  s.scale_mode = mode_arg<3>(argv, argc, 4, {u"none", u"vertical", u"horizontal"});
  s.caps = mode_arg<2>(argv, argc, 5, {u"none", u"square"});
  s.joints = mode_arg<2>(argv, argc, 6, {u"bevel", u"miter"});
  if (argc > 7) {
    const Result<double> m = object::to_number(argv[7]);
    if (!m) return threw();
    s.miter_limit = *m;
  }
  return append_line_style_to(receiver, std::move(s));
}

NativeResult graphics_line_gradient_style(Value receiver, const Value* argv, std::uint64_t argc) {
  Result<GradientPaint> p = graphics_gradient_args(argv, argc);
  if (!p) return threw();
  return restyle_latest_stroke(receiver, std::move(*p));
}

NativeResult graphics_line_bitmap_style(Value receiver, const Value* argv, std::uint64_t argc) {
  Result<BitmapPaint> p = bitmap_args(argv, argc);
  if (!p) return threw();
  return restyle_latest_stroke(receiver, std::move(*p));
}

// numbers<2> for a point, with two plain doubles read straight into registers: taken back from
// the array that numbers fills one element at a time, the pair would come as one 16-byte load of
// two 8-byte stores, which stalls.
namespace {
[[gnu::always_inline]] inline bool point_numbers(const Value* argv, std::uint64_t argc, double& x, double& y) {
  if (argc >= 2 && abi::is_double(argv[0]) && abi::is_double(argv[1])) [[likely]] {
    x = abi::as_double(argv[0]);
    y = abi::as_double(argv[1]);
    return true;
  }
  std::array<double, 2> v;
  if (!numbers(argv, argc, v)) return false;
  x = v[0];
  y = v[1];
  return true;
}
}  // namespace

NativeResult graphics_move_to(Value receiver, const Value* argv, std::uint64_t argc) {
  double x, y;
  if (!point_numbers(argv, argc, x, y)) return threw();
  return finish(append_to_graphics(receiver, cmd::MoveTo{x, y}));
}

NativeResult graphics_line_to(Value receiver, const Value* argv, std::uint64_t argc) {
  double x, y;
  if (!point_numbers(argv, argc, x, y)) return threw();
  return finish(append_to_graphics(receiver, cmd::LineTo{x, y}));
}

NativeResult graphics_curve_to(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> v;
  if (!numbers(argv, argc, v)) return threw();
  const auto& a = v;
  return finish(append_to_graphics(receiver, cmd::CurveTo{a[0], a[1], a[2], a[3]}));
}

NativeResult graphics_cubic_curve_to(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 6> v;
  if (!numbers(argv, argc, v)) return threw();
  const auto& a = v;
  return finish(append_to_graphics(receiver, cmd::CubicCurveTo{a[0], a[1], a[2], a[3], a[4], a[5]}));
}

NativeResult graphics_draw_rect(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> v;
  if (!numbers(argv, argc, v)) return threw();
  const auto& a = v;
  return append_rect(receiver, a[0], a[1], a[2], a[3]);
}

NativeResult graphics_draw_round_rect(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 5> v;
  if (!numbers(argv, argc, v)) return threw();
  const auto [x, y, w, h, ew] = v;
  double eh = NAN;
  if (argc > 5 && !abi::is_nullish(argv[5])) {
    const Result<double> e = object::to_number(argv[5]);
    if (!e) return threw();
    eh = *e;
  }
  if (eh != eh) eh = ew;
  // fmin ignores a NaN operand; a NaN result (both NaN) or a negative one gives 0.
  auto radius = [](double a, double b) {
    const double r = std::fmin(a / 2, b / 2);
    return r > 0 ? r : 0.0;
  };
  const double ry = radius(eh, h);
  const double rx = radius(ew, w);
  if (!(rx > 0 && ry > 0)) return append_rect(receiver, x, y, w, h);
  const double r = x + w, b = y + h;
  return append_all(receiver, cmd::MoveTo{x + rx, y}, cmd::LineTo{r - rx, y}, cmd::CurveTo{r, y, r, y + ry},
                    cmd::LineTo{r, b - ry}, cmd::CurveTo{r, b, r - rx, b}, cmd::LineTo{x + rx, b},
                    cmd::CurveTo{x, b, x, b - ry}, cmd::LineTo{x, y + ry}, cmd::CurveTo{x, y, x + rx, y});
}

NativeResult graphics_draw_circle(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 3> v;
  if (!numbers(argv, argc, v)) return threw();
  const auto [x, y, r] = v;
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  append_ellipse(**g, x - r, y - r, 2 * r, 2 * r);
  return done();
}

NativeResult graphics_draw_ellipse(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> v;
  if (!numbers(argv, argc, v)) return threw();
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  const auto& a = v;
  append_ellipse(**g, a[0], a[1], a[2], a[3]);
  return done();
}

NativeResult graphics_draw_triangles(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("Graphics.drawTriangles");
  return done();
}

NativeResult graphics_draw_path(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("Graphics.drawPath");
  return done();
}

NativeResult graphics_copy_from(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<GraphicsData*> source = expect_graphics(argc > 0 ? argv[0] : abi::kUndefined);
  if (!source) return threw();
  // The copy is made before the receiver is checked, so copying onto itself works.
  GraphicsData copy = drawing_copy(**source);
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return threw();
  replace_drawing(**g, std::move(copy));
  return done();
}

}  // namespace orv::drawing
