// applyFilter, getColorBoundsRect and the pixel effects beside references doing the same work
// in the same run: the renderer's filter on the plane itself, the general filter path, the
// scalar colour scan, plain loops, and the transcribed feTurbulence reference code.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "drawing_hooks_once.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/apply_filter.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/color_bounds.h"
#include "runtime/drawing/perlin.h"
#include "runtime/drawing/perlin_reference.h"
#include "runtime/drawing/pixel_effects.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/strings.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/filters.h"
#include "runtime/render/plane_batch.h"

namespace {

using orv::abi::Value;
namespace drawing = orv::drawing;
namespace render = orv::render;
using orv::abi::box_int;
using orv::abi::box_number;
using orv::abi::box_uint;

constexpr std::int32_t kW = 1088, kH = 612;

// The static's initialiser runs on the first call and is skipped after that, so the filters are
// installed a single time however many bitmaps and filters are made. The drawing hooks are
// requested on every call, ahead of the filters.
void install_once() {
  orv::bench::install_drawing_once();
  static const bool done = [] {
    render::install_filters();
    return true;
  }();
  (void)done;
}

// Kept reachable as globals of the runtime for the whole run.
Value keep(Value v) {
  // Google Benchmark may run a function several times while it settles the iteration count, and
  // each run makes its values again. The counter gives each one its own name, benchBitmapFilters0,
  // then benchBitmapFilters1, so a later value does not replace the binding of an earlier one.
  static int n = 0;
  orv::builtins::bind_global(orv::object::intern_str("benchBitmapFilters" + std::to_string(n++)),
                             orv::object::NS_PUBLIC, v);
  return v;
}

// Goes through the BitmapData class constructor with boxed arguments, as a script's new would,
// after making sure the hooks are in. The fill defaults to 0, and the result is bound to a global
// before it is returned.
Value new_bitmap(std::int32_t w, std::int32_t h, bool transparent, std::uint32_t fill = 0) {
  install_once();
  const std::array<Value, 4> args{box_int(w), box_int(h), orv::abi::box_boolean(transparent), box_uint(fill)};
  return keep(orv::object::construct_class(orv::flash::flash_classes().bitmap_data, args.data(), args.size()).value);
}

// The lookup is dereferenced without a check, so b must be a BitmapData value that has a store.
drawing::BitmapStore& store(Value b) { return *drawing::bitmap_store_of(b); }

// Writes straight into the plane, past the natives, so it has to keep the plane's own form:
// premultiplied ARGB, with alpha 255 throughout when the bitmap is not transparent. The same seed
// on bitmaps of the same size and kind gives the same pixels.
void randomize(Value b, unsigned seed) {
  std::mt19937 gen(seed);
  const bool opaque = store(b).transparent == 0;
  for (std::uint32_t& p : store(b).plane.v) {
    const std::uint32_t a = opaque ? 255 : gen() & 0xFF;
    // The modulus keeps each colour channel at or below alpha, as premultiplied pixels require.
    // With a = 128 a channel falls in 0 to 128, and with a = 0 it is gen() % 1, which is 0.
    p = a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | gen() % (a + 1);
  }
}

// Makes a 4 by 4 blur of quality q from entry 0 of the filter class table.
// BM_ApplyFilterBlurReference builds its RenderBlur from the same three numbers, so a change here
// has to be made there too.
Value blur_filter(std::int32_t q) {
  install_once();
  const auto& table = orv::flash::filter_class_table();
  const std::array<Value, 3> args{box_number(4), box_number(4), box_int(q)};
  return keep(orv::object::construct_class(table[0].cls, args.data(), args.size()).value);
}

// A colour matrix (red and blue swapped, green halved) and one that only scales alpha, which
// the renderer runs through a table, so that the copies the shortcut saves weigh more.
constexpr std::array<float, 20> kMatrix = {0, 0, 1, 0, 0, 0, 0.5f, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
// Both matrices are four rows of five, a row for each output channel and its last column an added
// offset. The 0.5 here is index 18, row 3 and column 3, so alpha is halved and the colours keep
// their factor of 1. In kMatrix the 10 at index 9 is the offset added to green.
constexpr std::array<float, 20> kAlphaMatrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0};

// Boxes the twenty floats into a runtime array and passes that array as the constructor's single
// argument, to entry 4 of the filter class table.
Value matrix_filter(bool alpha_only) {
  install_once();
  std::vector<Value> m;
  for (const float v : alpha_only ? kAlphaMatrix : kMatrix) m.push_back(box_number(v));
  const Value array = orv::object::object_value(orv::builtins::new_array(m.data(), m.size()));
  const auto& table = orv::flash::filter_class_table();
  return keep(orv::object::construct_class(table[4].cls, &array, 1).value);
}

// Filters one 512 by 512 bitmap into another, so the source stays as randomize left it and every
// iteration blurs the same pixels. The argument objects are made before the loop and are not part
// of the time.
void BM_ApplyFilterBlur(benchmark::State& state) {
  const Value src = new_bitmap(512, 512, true), dst = new_bitmap(512, 512, true);
  randomize(src, 1);
  const std::array<Value, 4> args{src, keep(orv::flash::new_rectangle(0, 0, 512, 512)),
                                  keep(orv::flash::new_point(0, 0)), blur_filter(static_cast<std::int32_t>(state.range(0)))};
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawing::bitmap_data_apply_filter(dst, args.data(), args.size()));
    // The wait is inside the timed loop, so pixel work still pending when the native returns is
    // charged to the iteration that asked for it.
    render::wait_plane_idle(store(dst).plane);
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
// The range argument is the blur quality, giving runs at 1, 2 and 3; the reference uses the same
// range so that the rows pair up.
BENCHMARK(BM_ApplyFilterBlur)->DenseRange(1, 3);

void BM_ApplyFilterBlurReference(benchmark::State& state) {
  const Value src = new_bitmap(512, 512, true);
  randomize(src, 1);
  std::vector<std::uint32_t> plane = store(src).plane.v;
  const drawing::RenderFilter f = drawing::RenderBlur{4, 4, static_cast<std::uint32_t>(state.range(0))};
  for (auto _ : state) {
    // apply_filter works in place on the plane it is given, so the source is copied back first;
    // otherwise each iteration would blur the previous result again. The copy is timed along with
    // the filter.
    std::copy(store(src).plane.v.begin(), store(src).plane.v.end(), plane.begin());
    render::apply_filter(f, plane.data(), 512, 512);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_ApplyFilterBlurReference)->DenseRange(1, 3);

// The same 400 full-width rows of an opaque bitmap: in place (the shortcut), and from a copy
// (the general path); argument 0 the colour matrix, 1 the alpha-only one.
void matrix_rows(benchmark::State& state, bool in_place) {
  const Value b = new_bitmap(kW, kH, false);
  // Both bitmaps are made and filled with seed 2 in either mode, so the in-place and general runs
  // start from the same pixels.
  const Value other = new_bitmap(kW, kH, false);
  randomize(b, 2);
  randomize(other, 2);
  // The rectangle starts at row 100 and the destination point is (0, 100), so the rows land where
  // they came from, 100 to 499 of 612. With b as its own source that makes the call truly in
  // place, and each iteration then filters the output of the one before: a green of 200 becomes
  // 200 * 0.5 + 10 = 110, then 65.
  const std::array<Value, 4> args{in_place ? b : other, keep(orv::flash::new_rectangle(0, 100, kW, 400)),
                                  keep(orv::flash::new_point(0, 100)), matrix_filter(state.range(0) != 0)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawing::bitmap_data_apply_filter(b, args.data(), args.size()));
    render::wait_plane_idle(store(b).plane);
  }
  state.SetItemsProcessed(state.iterations() * kW * 400);
}
void BM_ColorMatrixInPlace(benchmark::State& state) { matrix_rows(state, true); }
// Argument 0 picks kMatrix and 1 picks kAlphaMatrix, through the test against 0 in matrix_rows.
BENCHMARK(BM_ColorMatrixInPlace)->DenseRange(0, 1);
void BM_ColorMatrixGeneralPath(benchmark::State& state) { matrix_rows(state, false); }
BENCHMARK(BM_ColorMatrixGeneralPath)->DenseRange(0, 1);

// Gives 64 rows of kW premultiplied pixels in a bare vector, by the same rule as randomize for a
// transparent bitmap. The fixed seed hands the AVX2 and the scalar scan equal data.
std::vector<std::uint32_t> scan_rows() {
  std::mt19937 gen(3);
  std::vector<std::uint32_t> v(std::size_t{kW} * 64);
  for (std::uint32_t& p : v) {
    const std::uint32_t a = gen() & 0xFF;
    p = a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | gen() % (a + 1);
  }
  return v;
}

// No pixel matches, so each row is scanned to its end.
template <bool kAvx2>
void any_matches(benchmark::State& state) {
  const std::vector<std::uint32_t> rows = scan_rows();
  // The colour looked for cannot occur in these rows. At alpha 1 a stored channel is 0 or 1, which
  // unpremultiplies to 0 or 255, so red 2, green 3 and blue 4 are out of reach.
  const drawing::ColorTest t = drawing::make_color_test(0xFFFFFFFFu, 0x01020304u, true);
  for (auto _ : state) {
    bool any = false;
    for (std::size_t y = 0; y < 64; ++y) {
      const std::uint32_t* r = rows.data() + y * kW;
      // The |= does not short-circuit, so all 64 rows are scanned whatever an earlier row
      // returned. kAvx2 is a template constant, so the choice of scan costs nothing in the loop.
      any |= kAvx2 ? drawing::any_pixel_matches_avx2(r, kW, t) : drawing::any_pixel_matches_scalar(r, kW, t);
    }
    benchmark::DoNotOptimize(any);
  }
  state.SetItemsProcessed(state.iterations() * kW * 64);
}
void BM_AnyPixelMatches(benchmark::State& state) { any_matches<true>(state); }
BENCHMARK(BM_AnyPixelMatches);
void BM_AnyPixelMatchesScalar(benchmark::State& state) { any_matches<false>(state); }
BENCHMARK(BM_AnyPixelMatchesScalar);

// One bitmap shared by the bounds benchmark and its reference, made on the first call. Both just
// read it, and they rely on its pixels staying as they are here.
Value centre_bitmap() {
  static const Value b = [] {
    const Value v = new_bitmap(kW, kH, true, 0x80102030u);
    // A single opaque red pixel at x = 540, y = 300 on a uniform half-transparent ground. At alpha
    // 255 the premultiplied and plain forms are equal, so the colour can be stored as it stands.
    store(v).plane.v[std::size_t{300} * kW + 540] = 0xFFFF0000u;
    return v;
  }();
  return b;
}

void BM_GetColorBounds(benchmark::State& state) {
  const Value b = centre_bitmap();
  const std::array<Value, 2> args{box_uint(0xFFFFFFFFu), box_uint(0xFFFF0000u)};
  for (auto _ : state) benchmark::DoNotOptimize(drawing::bitmap_data_get_color_bounds_rect(b, args.data(), 2));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GetColorBounds);

void BM_GetColorBoundsReference(benchmark::State& state) {
  const std::vector<std::uint32_t> p = store(centre_bitmap()).plane.v;
  for (auto _ : state) {
    // The minima start at the size and the maxima at 0, so the first match sets all four. The
    // maxima are exclusive: the one red pixel gives x0 = 540, x1 = 541, y0 = 300 and y1 = 301.
    int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if ((drawing::unpremultiply_argb(p[std::size_t(y) * kW + x]) & 0xFFFFFFFFu) != 0xFFFF0000u) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
    }
    // Adding the four bounds makes the result depend on all of them, so the compiler cannot drop
    // the work for any one.
    benchmark::DoNotOptimize(x0 + y0 + x1 + y1);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GetColorBoundsReference);

void BM_PerlinNoise(benchmark::State& state) {
  const Value b = new_bitmap(256, 256, true);
  // Base sizes 40 and 30, four octaves, seed 7, no stitching, fractal noise, channel mask 15 for
  // all four channels, and no greyscale. The reference call repeats these values, and the two must
  // be changed together.
  const std::array<Value, 8> args{box_number(40), box_number(30), box_int(4), box_int(7), orv::abi::box_boolean(false),
                                  orv::abi::box_boolean(true), box_uint(15), orv::abi::box_boolean(false)};
  for (auto _ : state) benchmark::DoNotOptimize(drawing::bitmap_data_perlin_noise(b, args.data(), args.size()));
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_PerlinNoise);

void BM_PerlinNoiseReference(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(perlin_reference::fill(256, 256, true, 40, 30, 4, 7, false, true, 15, false, {}));
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_PerlinNoiseReference);

void BM_Noise(benchmark::State& state) {
  const Value b = new_bitmap(kW, kH, true);
  // Seed 9, values from 0 to 255 and channel mask 15, which selects all four channels. The
  // reference starts its generator from the same seed.
  const std::array<Value, 4> args{box_int(9), box_int(0), box_int(255), box_int(15)};
  for (auto _ : state) benchmark::DoNotOptimize(drawing::bitmap_data_noise(b, args.data(), args.size()));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Noise);

void BM_NoiseReference(benchmark::State& state) {
  std::vector<std::uint32_t> p(std::size_t{kW} * kH);
  for (auto _ : state) {
    std::uint32_t s = 9;
    // A Lehmer generator whose product needs 64 bits, since a state near 2147483647 times 16807
    // does not fit in 32. The modulus is prime, so a nonzero seed never reaches 0. From s = 9 the
    // first state is 151263, and red becomes 151263 % 256 = 223.
    const auto next = [&s] { return s = static_cast<std::uint32_t>(std::uint64_t{s} * 16807 % 2147483647); };
    for (std::uint32_t& px : p) {
      // The declarators are evaluated left to right, so the draws come in the order red, green,
      // blue, and then alpha on the next line. Merging them into one expression would lose that
      // order.
      std::uint32_t r = next() % 256, g = next() % 256, bl = next() % 256;
      const std::uint32_t a = next() % 256;
      // Premultiplies with rounding: a channel of 200 at alpha 128 gives (25600 + 127) / 255 =
      // 100. At alpha 255 the formula would return the channel unchanged, so the test merely saves
      // the divisions.
      if (a < 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        bl = (bl * a + 127) / 255;
      }
      px = a << 24 | r << 16 | g << 8 | bl;
    }
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_NoiseReference);

constexpr std::int32_t kMega = 1024;

// Sets destination pixels to opaque red where the source is below 0x80808080 under a full mask.
// The source is never written, so the same pixels pass in every iteration.
void BM_Threshold(benchmark::State& state) {
  const Value src = new_bitmap(kMega, kMega, true), dst = new_bitmap(kMega, kMega, true);
  randomize(src, 4);
  const std::array<Value, 7> args{src,
                                  keep(orv::flash::new_rectangle(0, 0, kMega, kMega)),
                                  keep(orv::flash::new_point(0, 0)),
                                  keep(orv::object::string_value(orv::object::new_string("<"))),
                                  box_uint(0x80808080u),
                                  box_uint(0xFFFF0000u),
                                  box_uint(0xFFFFFFFFu)};
  for (auto _ : state) benchmark::DoNotOptimize(drawing::bitmap_data_threshold(dst, args.data(), args.size()));
  state.SetItemsProcessed(state.iterations() * kMega * kMega);
}
BENCHMARK(BM_Threshold);

void BM_ThresholdReference(benchmark::State& state) {
  const Value src = new_bitmap(kMega, kMega, true);
  randomize(src, 4);
  const std::vector<std::uint32_t> s = store(src).plane.v;
  std::vector<std::uint32_t> d(s.size());
  // Premultiplied once, ahead of the loop; opaque red comes out unchanged.
  const std::uint32_t colour = drawing::premultiply_argb(0xFFFF0000u);
  for (auto _ : state) {
    std::uint32_t count = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
      // The whole unpremultiplied pixel is compared as one unsigned number, so alpha, in the top
      // byte, weighs most: 0x7FFFFFFF passes and 0x81000000 does not. Pixels that fail leave d as
      // it was.
      if (drawing::unpremultiply_argb(s[k]) < 0x80808080u) {
        d[k] = colour;
        ++count;
      }
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetItemsProcessed(state.iterations() * kMega * kMega);
}
BENCHMARK(BM_ThresholdReference);

}  // namespace
