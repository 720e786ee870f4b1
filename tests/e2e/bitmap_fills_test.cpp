// Headless screenshots of library bitmaps used as shape bitmap fills, from the fixture builder:
// a lossless symbol at 1x, 1.5x nearest and smoothed, 4x unsmoothed with the lanczos setting off
// and on, a larger one at 0.3x smoothed (drawn from its halved copy), rotated and clamped, and
// repeated. The picture is read with libpng and each fill compared with pixman drawing the same
// bitmap through the same matrix: nearest exactly wherever the sample position lies further
// than 1/32 from a source pixel edge, bilinear within 2 per channel (pixman weighs with 7 bits);
// with the lanczos setting on, every unsmoothed enlargement within 1 of a double-precision
// Lanczos transcription. The same at 1, 2 and 8 render threads and without AVX2.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/lanczos_reference.h"
#include "support/media_writer.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kW = 160, kH = 120;
constexpr std::uint16_t kSmall = 20, kLarge = 21;  // 16 x 12 and 64 x 48

struct Plane {
  std::int32_t w, h;
  std::vector<std::uint32_t> px;
};

Plane opaque_plane(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Plane p{w, h, {}};
  for (std::int32_t i = 0; i < w * h; ++i) p.px.push_back(0xFF000000u | (rng() & 0xFFFFFFu));
  return p;
}

Bytes lossless(std::uint16_t id, const Plane& p) {
  Bytes argb;
  for (const std::uint32_t c : p.px)
    argb.insert(argb.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
  return define_bits_lossless_data(id, 5, static_cast<std::uint16_t>(p.w), static_cast<std::uint16_t>(p.h), argb);
}

// Bitmap pixels to stage pixels.
struct Affine {
  double a, b, c, d, tx, ty;
  Affine inverse() const {
    const double det = a * d - b * c;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }
};

enum class Check { exact_nearest, bilinear };

struct Fill {
  const char* name;
  std::uint16_t bitmap;
  std::int32_t x0, y0, x1, y1;  // the filled rectangle, stage pixels
  Affine m;
  bool repeat, smooth;
  Check check;
};

const double kC = std::cos(M_PI / 6), kS = std::sin(M_PI / 6);
const Fill kFills[] = {
    {"1x at whole pixels", kSmall, 2, 2, 18, 14, {1, 0, 0, 1, 2, 2}, false, false, Check::exact_nearest},
    {"1.5x nearest", kSmall, 22, 2, 46, 20, {1.5, 0, 0, 1.5, 22, 2}, false, false, Check::exact_nearest},
    {"1.5x smoothed", kSmall, 50, 2, 74, 20, {1.5, 0, 0, 1.5, 50, 2}, false, true, Check::bilinear},
    {"4x unsmoothed", kSmall, 78, 2, 142, 50, {4, 0, 0, 4, 78, 2}, false, false, Check::exact_nearest},
    {"0.3x smoothed", kLarge, 4, 24, 22, 37, {0.3, 0, 0, 0.3, 4, 24}, false, true, Check::bilinear},
    {"rotated 30 degrees and clamped", kSmall, 2, 52, 60, 112, {1.5 * kC, 1.5 * kS, -1.5 * kS, 1.5 * kC, 30, 50},
     false, false, Check::exact_nearest},
    {"repeated", kSmall, 70, 60, 150, 115, {1.25, 0, 0, 1.25, 71.3, 60.7}, true, false, Check::exact_nearest},
};

Bytes fill_shape(std::uint16_t id, const Fill& f) {
  swf::FillStyle style;
  style.kind = swf::FillStyle::Kind::bitmap;
  style.bitmap_id = f.bitmap;
  style.repeating = f.repeat;
  style.smoothed = f.smooth;
  // Shape space is in twips: the matrix takes bitmap pixels to twips.
  style.matrix = {static_cast<std::int32_t>(std::lround(f.m.a * 20 * 65536)),
                  static_cast<std::int32_t>(std::lround(f.m.d * 20 * 65536)),
                  static_cast<std::int32_t>(std::lround(f.m.b * 20 * 65536)),
                  static_cast<std::int32_t>(std::lround(f.m.c * 20 * 65536)),
                  static_cast<std::int32_t>(std::lround(f.m.tx * 20)), static_cast<std::int32_t>(std::lround(f.m.ty * 20))};
  return define_shape_data(rect_shape(id, swf::Rect{f.x0 * 20, f.x1 * 20, f.y0 * 20, f.y1 * 20}, style));
}

// The matrix as the player reads it back: the fixed-point entries.
Affine stored(const Affine& m) {
  const auto fixed = [](double v) { return static_cast<double>(std::lround(v * 20 * 65536)) / 65536 / 20; };
  const auto twips = [](double v) { return static_cast<double>(std::lround(v * 20)) / 20; };
  return {fixed(m.a), fixed(m.b), fixed(m.c), fixed(m.d), twips(m.tx), twips(m.ty)};
}

Bytes game(const Plane& small, const Plane& large) {
  FixtureSwf f("hello");
  f.x_max = kW * 20;
  f.y_max = kH * 20;
  const std::uint8_t white[3] = {255, 255, 255};
  f.define(code::set_background_color, white);
  f.define(code::define_bits_lossless2, lossless(kSmall, small));
  f.define(code::define_bits_lossless2, lossless(kLarge, large));
  std::vector<Bytes> places;
  std::uint16_t id = 30, depth = 1;
  for (const Fill& fill : kFills) {
    f.define(code::define_shape3, fill_shape(id, fill));
    PlaceSpec s;
    s.depth = depth++;
    s.character_id = id++;
    s.matrix = {{0x10000, 0x10000, 0, 0, 0, 0}};
    places.push_back(tag_bytes(code::place_object2, place_object_data(code::place_object2, s)));
  }
  f.frame(places);
  return f.bytes();
}

// pixman's picture of the fill over its rectangle: a w x h image whose pixel (x, y) is stage
// pixel (x0 + x, y0 + y).
std::vector<std::uint32_t> pixman_fill(Plane src, const Affine& m, bool repeat, bool smooth, std::int32_t x0,
                                       std::int32_t y0, std::int32_t w, std::int32_t h) {
  std::vector<std::uint32_t> dst(static_cast<std::size_t>(w) * h, 0xFFFFFFFFu);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.w, src.h, src.px.data(), src.w * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, dst.data(), w * 4);
  const Affine inv = m.inverse();
  pixman_f_transform f{};
  f.m[0][0] = inv.a, f.m[0][1] = inv.c, f.m[0][2] = inv.a * x0 + inv.c * y0 + inv.tx;
  f.m[1][0] = inv.b, f.m[1][1] = inv.d, f.m[1][2] = inv.b * x0 + inv.d * y0 + inv.ty;
  f.m[2][2] = 1;
  pixman_transform t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(s, repeat ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
  pixman_image_unref(s);
  pixman_image_unref(d);
  return dst;
}

// The 2 x 2 block means, per channel (sum + 2) >> 2, of a plane of even size.
Plane halved(const Plane& p) {
  Plane out{p.w / 2, p.h / 2, {}};
  for (std::int32_t y = 0; y < out.h; ++y) {
    for (std::int32_t x = 0; x < out.w; ++x) {
      std::uint32_t v = 0;
      for (int s = 0; s < 32; s += 8) {
        std::uint32_t sum = 2;
        for (int k = 0; k < 4; ++k) sum += (p.px[static_cast<std::size_t>((2 * y + k / 2) * p.w + 2 * x + k % 2)] >> s) & 0xFF;
        v |= (sum >> 2) << s;
      }
      out.px.push_back(v);
    }
  }
  return out;
}

std::uint32_t lanczos_sample(const Plane& p, bool repeat, double u, double v) {
  const auto taps = [repeat](double pos, std::int64_t n, std::int64_t* idx, double* w) {
    const double f = std::floor(pos);
    double s = 0;
    for (int k = 0; k < 6; ++k) {
      w[k] = lanczos3(pos - (f - 2 + k));
      const std::int64_t i = static_cast<std::int64_t>(f) - 2 + k;
      idx[k] = repeat ? ((i % n) + n) % n : std::clamp<std::int64_t>(i, 0, n - 1);
      s += w[k];
    }
    for (int k = 0; k < 6; ++k) w[k] /= s;
  };
  std::int64_t cx[6], cy[6];
  double wx[6], wy[6];
  taps(u - 0.5, p.w, cx, wx);
  taps(v - 0.5, p.h, cy, wy);
  double sum[4] = {0, 0, 0, 0};
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) {
      const std::uint32_t q = p.px[static_cast<std::size_t>(cy[j] * p.w + cx[i])];
      for (int c = 0; c < 4; ++c) sum[c] += static_cast<double>((q >> (8 * c)) & 0xFF) * wx[i] * wy[j];
    }
  }
  const double a = std::clamp(std::round(sum[3]), 0.0, 255.0);
  std::uint32_t out = static_cast<std::uint32_t>(a) << 24;
  for (int c = 0; c < 3; ++c) out |= static_cast<std::uint32_t>(std::clamp(std::round(sum[c]), 0.0, a)) << (8 * c);
  return out;
}

int channel_difference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

bool near_edge(double v) {
  const double f = v - std::floor(v);
  return f < 1.0 / 32 || f > 1 - 1.0 / 32;
}

class BitmapFills : public ::testing::Test {
 protected:
  Shot shoot(const char* threads, const char* no_avx2, const char* lanczos) {
    const auto swf = in.cwd.write("Fills.swf", std::string(swf_bytes.begin(), swf_bytes.end()));
    Shot shot = headless_shot(in, swf, 2, render_path_env(threads, no_avx2, lanczos));
    if (shot.ok() && (shot.width != kW || shot.height != kH)) shot.error = "size";
    return shot;
  }

  // Every fill of the shot against its reference; `lanczos` names the setting the shot ran with.
  // The picture is opaque, so its straight pixels equal premultiplied ones.
  void check(const Shot& shot, bool lanczos) {
    for (const Fill& f : kFills) {
      const Plane& full = f.bitmap == kSmall ? small : large;
      const Affine m = stored(f.m);
      // A smoothed fill reduced to 0.3 draws the halved copy, its matrix scaled to it.
      const bool reduced = f.smooth && f.m.a < 0.5;
      const Plane src = reduced ? halved(full) : full;
      const Affine sm = reduced ? Affine{m.a * 2, m.b * 2, m.c * 2, m.d * 2, m.tx, m.ty} : m;
      const std::int32_t w = f.x1 - f.x0, h = f.y1 - f.y0;
      const std::vector<std::uint32_t> want = pixman_fill(src, sm, f.repeat, f.smooth, f.x0, f.y0, w, h);
      const Affine inv = sm.inverse();
      // With the setting on, every unsmoothed enlargement by more than 1.05 on average.
      const bool uses_lanczos = lanczos && !f.smooth && std::fabs(inv.a * inv.d - inv.b * inv.c) * 1.05 * 1.05 < 1;
      int worst = 0, compared = 0;
      for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
          const double xc = f.x0 + x + 0.5, yc = f.y0 + y + 0.5;
          const double u = inv.a * xc + inv.c * yc + inv.tx, v = inv.b * xc + inv.d * yc + inv.ty;
          const std::uint32_t got = shot.pixels[static_cast<std::size_t>((f.y0 + y) * kW + f.x0 + x)];
          std::uint32_t ref = want[static_cast<std::size_t>(y * w + x)];
          if (uses_lanczos) {
            ref = lanczos_sample(src, f.repeat, u, v);
          } else if (!f.smooth && (near_edge(u) || near_edge(v))) {
            continue;
          }
          ++compared;
          worst = std::max(worst, channel_difference(got, ref));
        }
      }
      const int allowed = f.check == Check::bilinear ? 2 : (uses_lanczos ? 1 : 0);
      EXPECT_GT(compared, w * h / 3) << f.name;
      EXPECT_LE(worst, allowed) << f.name << (lanczos ? " (lanczos on)" : "");
    }
  }

  Plane small = opaque_plane(16, 12, 5), large = opaque_plane(64, 48, 6);
  Bytes swf_bytes = game(small, large);
  Install in{orvantis_binary()};
};

TEST_F(BitmapFills, FillsAgreeWithPixman) {
  const Shot off = shoot("1", nullptr, "0");
  ASSERT_EQ(off.error, "");
  check(off, false);
  for (const char* threads : {"2", "8"}) EXPECT_EQ(shoot(threads, nullptr, "0").pixels, off.pixels) << threads << " threads";
  EXPECT_EQ(shoot("2", "1", "0").pixels, off.pixels) << "without AVX2";

  const Shot on = shoot("1", nullptr, "1");
  ASSERT_EQ(on.error, "");
  check(on, true);
  EXPECT_NE(on.pixels, off.pixels) << "Lanczos was not chosen";
  EXPECT_EQ(shoot("8", "1", "1").pixels, on.pixels) << "8 threads without AVX2";
}

}  // namespace
}  // namespace orv::test
