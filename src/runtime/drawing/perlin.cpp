/*
 * Fills a bitmap with seeded gradient noise summed over octaves. bitmap_data_perlin_noise converts
 * the script arguments into a PerlinParams, readies the receiver and passes its plane to
 * perlin_fill. That builds the permutation and gradient tables once from the seed, then runs
 * Turbulence once per pixel and turns the sums into premultiplied bytes. The tables are read-only
 * after build_tables, so a pixel depends just on its position and the parameters, not on the order
 * of the loop.
 */
#include "runtime/drawing/perlin.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "runtime/builtins/array.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/pixel_effect_support.h"
#include "runtime/flash/geom.h"
#include "runtime/object/conv.h"
#include "runtime/render/saturate.h"

namespace orv::drawing {

namespace {

// Added to each lattice position so that moderately negative ones turn positive, where truncation
// equals floor. As a multiple of 256 it vanishes under the 0xFF mask: -0.25 becomes 4095.75, cell
// 255 with fraction 0.75.
constexpr std::int64_t kLattice = 4096;
// Stitch widths beyond this can never be reached by a 32-bit lattice position; doubling stops
// there so that 64 octaves cannot overflow.
constexpr std::int64_t kStitchCap = std::int64_t{1} << 40;

// Both tables repeat their start after entry 255, so a permutation value plus a masked coordinate,
// at most 510, indexes them without another wrap.
struct Tables {
  std::array<std::int32_t, 514> perm{};
  std::array<std::array<std::array<double, 2>, 514>, 4> grad{};
};

// The order of the draws is part of the result: x before y, four gradient channels, then the
// shuffle. All four channels are built even when fewer are drawn, so a seed gives the same
// permutation for every channel choice.
void build_tables(std::int64_t seed, Tables& t) {
  std::int64_t s = perlin_seed(seed);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) {
      t.perm[i] = i;
      s = perlin_random(s);
      const double gx = static_cast<double>(s % 512 - 256) / 256;
      s = perlin_random(s);
      const double gy = static_cast<double>(s % 512 - 256) / 256;
      const double len = std::sqrt(gx * gx + gy * gy);
      t.grad[k][i] = {gx / len, gy / len};
    }
  }
  for (int i = 255; i >= 1; --i) {
    s = perlin_random(s);
    const auto j = static_cast<int>(s % 256);
    std::swap(t.perm[i], t.perm[j]);
  }
  for (int i = 0; i < 258; ++i) {
    t.perm[256 + i] = t.perm[i];
    for (int k = 0; k < 4; ++k) t.grad[k][256 + i] = t.grad[k][i];
  }
}

// Tile size in lattice cells for the current octave, and the first position that folds back to the
// tile's start; wrap_x stays sw + kLattice as the octaves double it.
struct Stitch {
  std::int64_t sw = 0, sh = 0, wrap_x = 0, wrap_y = 0;
};

struct Turbulence {
  const Tables& t;
  double fx, fy;
  std::int32_t octaves;
  bool fractal, stitching;
  Stitch stitch0;
  const std::vector<std::array<double, 2>>& offsets;

  // The sums of channels ks[0 .. n) at (x, y): the lattice cell and weights of each octave are
  // shared, each channel adding its own gradients in the same order as alone.
  void operator()(const int* ks, int n, double x, double y, double* out) const {
    const auto& perm = t.perm;
    // A copy, because each octave doubles it and the next pixel must start from the first octave's
    // tile again.
    Stitch st = stitch0;
    double ratio = 1;
    for (int c = 0; c < n; ++c) out[c] = 0;
    for (std::int32_t o = 0; o < octaves; ++o) {
      double ox = 0, oy = 0;
      if (static_cast<std::size_t>(o) < offsets.size()) {
        ox = offsets[o][0];
        oy = offsets[o][1];
      }
      const double tx = (x + ox) * fx * ratio + kLattice, ty = (y + oy) * fy * ratio + kLattice;
      std::int64_t bx0 = render::sat_trunc_i32(tx), by0 = render::sat_trunc_i32(ty);
      std::int64_t bx1 = bx0 + 1, by1 = by0 + 1;
      if (stitching) {
        // With sw = 5 the wrap is at 4101, which folds to 4096, so the right edge reuses the left
        // edge's gradients. This must come before the mask, which would hide the position.
        if (bx0 >= st.wrap_x) bx0 -= st.sw;
        if (bx1 >= st.wrap_x) bx1 -= st.sw;
        if (by0 >= st.wrap_y) by0 -= st.sh;
        if (by1 >= st.wrap_y) by1 -= st.sh;
      }
      bx0 &= 0xFF;
      bx1 &= 0xFF;
      by0 &= 0xFF;
      by1 &= 0xFF;
      const double rx0 = tx - std::trunc(tx), ry0 = ty - std::trunc(ty);
      const double rx1 = rx0 - 1, ry1 = ry0 - 1;
      const std::int32_t i = perm[bx0], j = perm[bx1];
      const std::int32_t b00 = perm[i + by0], b10 = perm[j + by0], b01 = perm[i + by1], b11 = perm[j + by1];
      // The 3t^2 - 2t^3 ease has zero slope at both ends, so cells join without creases; 0.25
      // gives 0.15625.
      const double sx = rx0 * rx0 * (3 - 2 * rx0), sy = ry0 * ry0 * (3 - 2 * ry0);
      for (int c = 0; c < n; ++c) {
        const auto& g = t.grad[ks[c]];
        double u = g[b00][0] * rx0 + g[b00][1] * ry0;
        double v = g[b10][0] * rx1 + g[b10][1] * ry0;
        const double a = u + sx * (v - u);
        u = g[b01][0] * rx0 + g[b01][1] * ry1;
        v = g[b11][0] * rx1 + g[b11][1] * ry1;
        const double b = u + sx * (v - u);
        const double noise = a + sy * (b - a);
        out[c] += (fractal ? noise : std::fabs(noise)) / ratio;
      }
      ratio *= 2;
      if (stitching && st.sw < kStitchCap && st.sh < kStitchCap) {
        st.sw *= 2;
        st.sh *= 2;
        // Keeps wrap = width + kLattice: 4101 for 5 cells becomes 8202 - 4096 = 4106 for 10.
        st.wrap_x = 2 * st.wrap_x - kLattice;
        st.wrap_y = 2 * st.wrap_y - kLattice;
      }
    }
  }
};

std::uint32_t colour_byte(double v, bool fractal) {
  const double c = fractal ? (v * 255 + 255 + 0.5) * 0.5 : v * 255 + 0.5;
  if (!(c > 0)) return 0;  // NaN too
  return c >= 255 ? 255 : static_cast<std::uint32_t>(c);
}

std::uint32_t alpha_byte(double a, bool fractal) {
  const double c = fractal ? (a + 255 + 0.5) * 0.5 : a + 0.5;
  if (!(c > 0)) return 0;
  return c >= 255 ? 255 : static_cast<std::uint32_t>(c);
}

// Moves a frequency to the nearer one, by ratio, that puts whole cells across the size. For size
// 100 and 0.034 the choices are 0.03 and 0.04; 1.13 is below 1.18, so 0.03 wins. A positive
// frequency under one cell has lo = 0 and takes hi.
double stitched_frequency(double f, double size) {
  if (f == 0) return f;
  const double lo = std::floor(size * f) / size, hi = std::ceil(size * f) / size;
  return f / lo < hi / f ? lo : hi;
}

}  // namespace

// The result lies in 1 to 2147483646, so the generator does not start from zero; 0 becomes 1 and
// -5 becomes 6.
std::int64_t perlin_seed(std::int64_t seed) noexcept {
  // The remainder before the negation: defined for every seed, the smallest included.
  if (seed < 1) seed = -(seed % 2147483646) + 1;
  return std::min<std::int64_t>(seed, 2147483646);
}

// Schrage's form of 16807 * s mod 2^31 - 1, which keeps the products small; s = 127773 gives
// -2836, corrected to 2147480811.
std::int64_t perlin_random(std::int64_t s) noexcept {
  std::int64_t r = 16807 * (s % 127773) - 2836 * (s / 127773);
  if (r <= 0) r += 2147483647;
  return r;
}

void perlin_fill(std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool transparent, const PerlinParams& p) {
  const auto tables = std::make_unique<Tables>();
  build_tables(p.seed, *tables);
  double fx = p.base_x == 0 ? 0 : 1 / p.base_x;
  double fy = p.base_y == 0 ? 0 : 1 / p.base_y;
  Stitch st;
  if (p.stitch) {
    fx = stitched_frequency(fx, w);
    fy = stitched_frequency(fy, h);
    // The product is whole up to rounding error, so adding 0.5 stops 2.9999999 from truncating to
    // 2.
    st.sw = render::sat_trunc_i32(w * fx + 0.5);
    st.sh = render::sat_trunc_i32(h * fy + 0.5);
    st.wrap_x = st.sw + kLattice;
    st.wrap_y = st.sh + kLattice;
  }
  const Turbulence turb{*tables, fx, fy, p.octaves, p.fractal, p.stitch, st, p.offsets};
  // Which noise channel feeds each colour channel (-1: none) and the alpha, by the index rule.
  const bool alpha_bit = (p.channels & 8) != 0;
  const bool alpha_drawn = alpha_bit && transparent;
  std::array<int, 3> colour_slot{-1, -1, -1};
  int alpha_slot = -1;
  std::array<int, 4> ks{};
  int n = 0;
  if (p.gray) {
    ks[n] = 0;
    colour_slot = {n, n, n};
    ++n;
    if (alpha_drawn) {
      ks[n] = 1;
      alpha_slot = n++;
    }
  } else {
    // Noise channels are handed out by position, not by colour: a mask of 6 gives green channel 0
    // and blue channel 1.
    for (int c = 0; c < 3; ++c) {
      if ((p.channels & (1u << c)) == 0) continue;
      ks[n] = n;
      colour_slot[c] = n++;
    }
    if (alpha_drawn) {
      ks[n] = n;
      alpha_slot = n++;
    }
  }
  std::array<double, 4> sums{};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      turb(ks.data(), n, x, y, sums.data());
      std::array<std::uint32_t, 3> c{};
      for (int k = 0; k < 3; ++k) c[k] = colour_slot[k] < 0 ? 0 : colour_byte(sums[colour_slot[k]], p.fractal);
      const std::uint32_t a = alpha_slot < 0 ? 255 : alpha_byte(sums[alpha_slot] * 255, p.fractal);
      if (a < 255) {
        for (std::uint32_t& v : c) v = (v * a + 127) / 255;
      }
      pixels[std::uint64_t{y} * w + x] = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
    }
  }
}

// Conversions can run script code and throw, so they all finish before the receiver is readied and
// its pixels are touched.
abi::NativeResult bitmap_data_perlin_noise(abi::Value receiver, const abi::Value* argv, std::uint64_t argc) {
  using effects::arg;
  using effects::threw;
  PerlinParams p;
  const auto number = [&](std::uint64_t i, double& out) {
    if (i >= argc) return true;
    const object::Result<double> d = object::to_number(argv[i]);
    if (!d) return false;
    out = *d;
    return true;
  };
  if (!number(0, p.base_x) || !number(1, p.base_y)) return threw();
  if (argc >= 3) {
    const object::Result<std::int32_t> o = object::to_int32(argv[2]);
    if (!o) return threw();
    p.octaves = std::clamp(*o, 0, 64);
  }
  double seed = 0;
  if (!number(3, seed)) return threw();
  p.seed = render::saturate_trunc<std::int64_t>(seed);
  p.stitch = object::to_boolean(arg(argv, argc, 4));
  p.fractal = object::to_boolean(arg(argv, argc, 5));
  if (argc > 6) {
    const object::Result<std::uint32_t> c = builtins::to_uint32(argv[6]);
    if (!c) return threw();
    p.channels = *c;
  }
  p.gray = object::to_boolean(arg(argv, argc, 7));
  const abi::Value offsets = arg(argv, argc, 8);
  if (abi::is_object(offsets) && object::as_object(offsets)->kind == object::ObjectKind::kArray) {
    for (std::uint64_t i = 0;; ++i) {
      const object::ElementsPayload& e = object::as_object(offsets)->payload.array;
      if (i >= e.length) break;
      const flash::GeomNumbers<2> pt = flash::arg_point(e.data[i]);
      if (pt.result == flash::GeomRead::kThrew) return threw();
      // Every element is checked; only the first 64 can be used, one per octave.
      if (p.offsets.size() < 64) {
        // An element that is no point still takes its place as (0, 0), so later offsets keep their
        // octave.
        p.offsets.push_back(pt.result == flash::GeomRead::kValue ? pt.v : std::array<double, 2>{0, 0});
      }
    }
  }
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  ensure_library_pixels(s);
  // The library pixels come first because they replace the plane; the data pointer is taken after
  // both steps.
  render::wait_plane_idle(s.plane);
  perlin_fill(s.plane.v.data(), s.width, s.height, s.transparent != 0, p);
  effects::mark_whole_bitmap_changed(s);
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::drawing
