// The fast forms of the bitmap paint against the rules written out here one pixel and one
// channel at a time: 16.16 positions taken afresh for every pixel (position + i * step), nearest
// by shifting, bilinear with the four 8-bit weights and one truncation per channel, indices
// wrapped or clamped; and the span loops against the plain reference model of compositing
// (coverage, colour transform, blend mode) on random runs.
#include "runtime/render/paint_bitmap_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render/paint.h"
#include "runtime/render/pixel_fuzz.h"
#include "support/reference_composer.h"

namespace orv::render {
namespace {

namespace ref = orv::test::reference;

std::int64_t index_of(std::int64_t i, std::int64_t n, bool repeat) {
  if (repeat) return ((i % n) + n) % n;
  return std::clamp<std::int64_t>(i, 0, n - 1);
}

std::uint32_t at(const std::vector<std::uint32_t>& px, std::int64_t w, std::int64_t h, bool repeat, std::int64_t c,
                 std::int64_t r) {
  return px[static_cast<std::size_t>(index_of(r, h, repeat) * w + index_of(c, w, repeat))];
}

std::uint32_t ref_sample(const std::vector<std::uint32_t>& px, std::int64_t w, std::int64_t h, bool repeat,
                         bool smooth, std::int64_t u, std::int64_t v) {
  if (!smooth) return at(px, w, h, repeat, u >> 16, v >> 16);
  u -= 0x8000;
  v -= 0x8000;
  const std::int64_t c = u >> 16, r = v >> 16;
  const std::uint32_t fx = static_cast<std::uint32_t>((u >> 8) & 0xFF), fy = static_cast<std::uint32_t>((v >> 8) & 0xFF);
  std::uint32_t ch[4];
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t sum = ref::channel(at(px, w, h, repeat, c, r), k) * (256 - fx) * (256 - fy) +
                              ref::channel(at(px, w, h, repeat, c + 1, r), k) * fx * (256 - fy) +
                              ref::channel(at(px, w, h, repeat, c, r + 1), k) * (256 - fx) * fy +
                              ref::channel(at(px, w, h, repeat, c + 1, r + 1), k) * fx * fy;
    ch[k] = sum / 65536;
  }
  return ref::make_pixel(ch[3], ch[2], ch[1], ch[0]);
}

std::int64_t fixed(double x) { return static_cast<std::int64_t>(x * 65536.0); }

TEST(BitmapRows, FastFormsFollowThePerPixelRule) {
  test_fuzz::PixelFuzz fuzz(561);
  const struct Case {
    const char* name;
    std::uint32_t w, h;
    double u, v, du, dv;
    std::int32_t n;
  } cases[] = {
      {"inside, rotated", 64, 48, 3.3, 2.7, 0.81, 0.43, 70},
      {"inside, a fixed row", 64, 48, 1.2, 20.5, 0.66, 0.0, 90},
      {"leaving on the right", 40, 30, 20.1, 10.2, 0.9, 0.05, 200},
      {"starting left and above", 40, 30, -15.7, -9.3, 0.71, 0.37, 256},
      {"going backwards", 40, 30, 39.9, 29.4, -0.77, -0.31, 129},
      {"reduced, many pixels a step", 300, 200, -50.2, 10.4, 3.7, 0.9, 181},
      {"one pixel wide", 1, 30, 0.5, 2.2, 0.3, 0.2, 33},
      {"exact pixel centres", 32, 32, 0.5, 0.5, 1.0, 0.0, 32},
  };
  for (const Case& k : cases) {
    std::vector<std::uint32_t> px(std::size_t{k.w} * k.h);
    for (auto& p : px) p = fuzz.premultiplied();
    const FixedStep s{fixed(k.u), fixed(k.v), fixed(k.du), fixed(k.dv)};
    for (const bool repeat : {false, true}) {
      for (const bool smooth : {false, true}) {
        std::vector<std::uint32_t> want(static_cast<std::size_t>(k.n));
        for (std::int32_t i = 0; i < k.n; ++i)
          want[static_cast<std::size_t>(i)] =
              ref_sample(px, k.w, k.h, repeat, smooth, s.u + i * s.du, s.v + i * s.dv);
        for (const bool avx2 : {false, true}) {
          if (avx2 && !__builtin_cpu_supports("avx2")) continue;
          std::vector<std::uint32_t> got(static_cast<std::size_t>(k.n), 0xDEADBEEFu);
          if (smooth)
            bilinear_row(px.data(), k.w, k.h, repeat, s, k.n, got.data(), avx2);
          else
            nearest_row(px.data(), k.w, k.h, repeat, s, k.n, got.data());
          EXPECT_EQ(got, want) << k.name << (repeat ? " repeated" : " clamped") << (smooth ? " bilinear" : " nearest")
                               << (avx2 ? " avx2" : "");
        }
        std::vector<std::uint32_t> plain(static_cast<std::size_t>(k.n));
        if (smooth)
          bilinear_row_scalar(px.data(), k.w, k.h, repeat, s, k.n, plain.data());
        else
          nearest_row_scalar(px.data(), k.w, k.h, repeat, s, k.n, plain.data());
        EXPECT_EQ(plain, want) << k.name << " scalar";
      }
    }
  }
}

TEST(BitmapRows, SixteenPixelBilinearMatchesOnRandomRuns) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  test_fuzz::PixelFuzz fuzz(562);
  std::vector<std::uint32_t> px(97 * 61);
  for (auto& p : px) p = fuzz.premultiplied();
  for (int trial = 0; trial < 300; ++trial) {
    const auto r = [&](double lo, double hi) { return lo + (hi - lo) * static_cast<double>(fuzz.below(1 << 20)) / (1 << 20); };
    const FixedStep s{fixed(r(-30, 130)), fixed(r(-30, 90)), fixed(r(-3, 3)), fixed(r(-3, 3))};
    const auto n = static_cast<std::int32_t>(16 + fuzz.below(240));
    std::vector<std::uint32_t> got(static_cast<std::size_t>(n)), want(static_cast<std::size_t>(n));
    bilinear_row(px.data(), 97, 61, false, s, n, got.data(), true);
    for (std::int32_t i = 0; i < n; ++i)
      want[static_cast<std::size_t>(i)] = ref_sample(px, 97, 61, false, true, s.u + i * s.du, s.v + i * s.dv);
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

TEST(BitmapRows, SpanLoopsCompositeAsThePixelRules) {
  test_fuzz::PixelFuzz fuzz(563);
  constexpr std::uint32_t kW = 50, kH = 20;
  std::vector<std::uint32_t> px(kW * kH);
  for (auto& p : px) p = fuzz.premultiplied();
  // An aligned placement (the bitmap row used in place) and a scaled one (samples gathered).
  const struct Case {
    const char* name;
    PaintMatrix inverse;
  } cases[] = {{"aligned", {1, 0, 0, 1, -3, 2}}, {"scaled", {0.7, 0, 0, 0.8, 1.1, 0.6}}};
  for (const Case& k : cases) {
    for (int trial = 0; trial < 120; ++trial) {
      PreparedPaint p;
      p.kind = PreparedPaint::bitmap;
      p.pixels = px.data();
      p.bitmap_width = kW;
      p.bitmap_height = kH;
      p.inverse = k.inverse;
      p.ct = fuzz.transform();
      const auto mode = static_cast<std::uint8_t>(trial % 3 == 0 ? fuzz.below(15) : 0);
      constexpr std::int32_t n = 40;
      std::vector<float> cov(n);
      for (std::int32_t i = 0; i < n; ++i) {
        // Long wholly covered stretches beside partial and empty pixels.
        const std::uint64_t pick = fuzz.below(10);
        cov[static_cast<std::size_t>(i)] = (i / 8) % 2 == 0 ? 1.0f : pick < 2 ? 0.0f : pick < 4 ? 1.0f : fuzz.coverage();
      }
      std::vector<std::uint32_t> dst(n), want(n);
      for (std::int32_t i = 0; i < n; ++i) dst[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)] = fuzz.premultiplied();
      const std::int32_t x0 = 2, y = 5;
      paint_spans(p, dst.data(), n, x0, y, cov.data(), mode);
      for (std::int32_t i = 0; i < n; ++i) {
        const double u = k.inverse.a * (x0 + 0.5) + k.inverse.c * (y + 0.5) + k.inverse.tx + i * k.inverse.a;
        const double v = k.inverse.b * (x0 + 0.5) + k.inverse.d * (y + 0.5) + k.inverse.ty + i * k.inverse.b;
        const std::uint32_t s = k.inverse.a == 1
                                    ? at(px, kW, kH, false, static_cast<std::int64_t>(std::floor(u)),
                                         static_cast<std::int64_t>(std::floor(v)))
                                    : ref_sample(px, kW, kH, false, false, fixed(u - i * k.inverse.a) + i * fixed(k.inverse.a),
                                                 fixed(v - i * k.inverse.b) + i * fixed(k.inverse.b));
        auto& d = want[static_cast<std::size_t>(i)];
        d = ref::composite(d, ref::transform(s, test_fuzz::to_reference(p.ct)), cov[static_cast<std::size_t>(i)], mode);
      }
      ASSERT_EQ(dst, want) << k.name << " trial " << trial << " mode " << int(mode);
    }
  }
}

}  // namespace
}  // namespace orv::render
