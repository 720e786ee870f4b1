// Headless screenshots of the bitmap_scene fixture: a BitmapData filled by script and shown by
// Bitmap objects at a whole-pixel offset, scaled 3 x 2 (nearest), smoothed at 1.5 x (bilinear),
// turned 90 degrees, and a half-transparent bitmap. The picture, read with libpng, equals one composed here from the
// hand-known source pixels, sampled at pixel centres by the rules written out per channel; it is
// the same at 1, 2 and 8 render threads and without AVX2. With SWDM_LANCZOS on, the unsmoothed
// enlargement agrees within 1 with a double-precision Lanczos transcription and nothing else changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/lanczos_reference.h"
#include "support/program_install.h"
#include "support/reference_composer.h"

namespace orv::test {
namespace {

namespace ref = reference;

constexpr std::int64_t kW = 160, kH = 120;

Shot shoot(Install& in, const char* threads, const char* no_avx2, const char* lanczos = "0") {
  Shot shot = headless_shot(in, fixture_swf("bitmap_scene"), 2, render_path_env(threads, no_avx2, lanczos));
  if (shot.ok() && (shot.width != kW || shot.height != kH)) shot.error = "size";
  return shot;
}

// The script's 8 x 6 bitmap.
std::uint32_t source(std::int64_t x, std::int64_t y) {
  if (x == 7 && y == 5) return 0xFFFFFFFFu;
  if (x >= 4 && y < 3) return 0xFF00FF00u;
  if (x < 4 && y >= 3) return 0xFF0000FFu;
  return 0xFFFF0000u;
}

std::uint32_t bilinear(double u, double v) {
  const double fu = u - 0.5, fv = v - 0.5;
  const double bu = std::floor(fu), bv = std::floor(fv);
  const std::uint32_t wx = static_cast<std::uint32_t>((fu - bu) * 256), wy = static_cast<std::uint32_t>((fv - bv) * 256);
  const auto at = [](std::int64_t x, std::int64_t y) {
    return source(std::clamp<std::int64_t>(x, 0, 7), std::clamp<std::int64_t>(y, 0, 5));
  };
  const std::int64_t x0 = static_cast<std::int64_t>(bu), y0 = static_cast<std::int64_t>(bv);
  std::uint32_t out[4];
  for (int c = 0; c < 4; ++c) {
    out[c] = (ref::channel(at(x0, y0), c) * (256 - wx) * (256 - wy) + ref::channel(at(x0 + 1, y0), c) * wx * (256 - wy) +
              ref::channel(at(x0, y0 + 1), c) * (256 - wx) * wy + ref::channel(at(x0 + 1, y0 + 1), c) * wx * wy) /
             65536;
  }
  return ref::make_pixel(out[3], out[2], out[1], out[0]);
}

// The Lanczos sample of the script's bitmap at (u, v), taps clamped to the edges.
std::uint32_t lanczos_sample(double u, double v) {
  const auto taps = [](double pos, std::int64_t n, std::int64_t* idx, double* w) {
    const double f = std::floor(pos);
    double s = 0;
    for (int k = 0; k < 6; ++k) {
      w[k] = lanczos3(pos - (f - 2 + k));
      idx[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(f) - 2 + k, 0, n - 1);
      s += w[k];
    }
    for (int k = 0; k < 6; ++k) w[k] /= s;
  };
  std::int64_t cx[6], cy[6];
  double wx[6], wy[6];
  taps(u - 0.5, 8, cx, wx);
  taps(v - 0.5, 6, cy, wy);
  double sum[4] = {0, 0, 0, 0};
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) {
      for (int c = 0; c < 4; ++c) sum[c] += ref::channel(source(cx[i], cy[j]), c) * wx[i] * wy[j];
    }
  }
  const auto conv = [](double t, double hi) { return static_cast<std::uint32_t>(std::clamp(std::round(t), 0.0, hi)); };
  const std::uint32_t a = conv(sum[3], 255);
  return ref::make_pixel(a, conv(sum[2], a), conv(sum[1], a), conv(sum[0], a));
}

int channel_difference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

ref::Picture expected(std::uint32_t background) {
  ref::Picture p(kW, kH, background);
  for (std::int64_t y = 0; y < 6; ++y) {
    for (std::int64_t x = 0; x < 8; ++x) p.at(10 + x, 10 + y) = source(x, y);
  }
  for (std::int64_t y = 10; y < 22; ++y) {
    for (std::int64_t x = 30; x < 54; ++x) p.at(x, y) = source((x - 30) / 3, (y - 10) / 2);
  }
  for (std::int64_t y = 40; y < 49; ++y) {
    for (std::int64_t x = 110; x < 122; ++x) p.at(x, y) = bilinear((x + 0.5 - 110) / 1.5, (y + 0.5 - 40) / 1.5);
  }
  // Turned a quarter clockwise about (70, 60): bitmap (u, v) lands at (70 - v, 60 + u), so the
  // 6 x 8 box x 64..69, y 60..67 takes source (y - 60, 69 - x). Its edges are whole pixels.
  for (std::int64_t y = 60; y < 68; ++y) {
    for (std::int64_t x = 64; x < 70; ++x) p.at(x, y) = source(y - 60, 69 - x);
  }
  for (std::int64_t y = 40; y < 44; ++y) {
    for (std::int64_t x = 10; x < 14; ++x) p.at(x, y) = ref::composite(p.at(x, y), 0x80000000u, 1.0f, 0);
  }
  return p;
}

TEST(BitmapScene, BitmapObjectsMatchTheComposedPicture) {
  Install in{orvantis_binary()};
  const Shot one = shoot(in, "1", nullptr);
  ASSERT_TRUE(one.error.empty()) << one.error;
  const ref::Picture want = expected(one.pixels[0]);
  ASSERT_EQ(one.pixels.size(), want.pixels.size());
  for (std::size_t i = 0; i < want.pixels.size(); ++i) {
    // The smoothed 1.5x quad is filled by the bitmap paint, whose positions step in 16.16 fixed
    // point: a weight may be 1/256 off the one from the exact position.
    const std::int64_t x = static_cast<std::int64_t>(i) % kW, y = static_cast<std::int64_t>(i) / kW;
    if (x >= 110 && x < 122 && y >= 40 && y < 49) {
      ASSERT_LE(channel_difference(one.pixels[i], want.pixels[i]), 1) << "pixel (" << x << ", " << y << ")";
      continue;
    }
    ASSERT_EQ(one.pixels[i], want.pixels[i]) << "pixel (" << x << ", " << y << ")";
  }
  const struct Run {
    const char* threads;
    const char* no_avx2;
  } runs[] = {{"2", nullptr}, {"8", nullptr}, {"1", "1"}, {"8", "1"}};
  for (const Run& r : runs) {
    const Shot again = shoot(in, r.threads, r.no_avx2);
    ASSERT_TRUE(again.error.empty()) << again.error;
    EXPECT_EQ(again.pixels, one.pixels) << r.threads << " threads" << (r.no_avx2 ? " without AVX2" : "");
  }
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST(BitmapScene, UnsmoothedEnlargementWithLanczosOn) {
  Install in{orvantis_binary()};
  const Shot plain = shoot(in, "1", nullptr, "0");
  const Shot shot = shoot(in, "1", nullptr, "1");
  ASSERT_TRUE(plain.error.empty() && shot.error.empty()) << plain.error << shot.error;
  int worst = 0;
  for (std::int64_t y = 0; y < kH; ++y) {
    for (std::int64_t x = 0; x < kW; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kW + x);
      if (x >= 30 && x < 54 && y >= 10 && y < 22) {
        worst = std::max(worst, channel_difference(shot.pixels[i], lanczos_sample((x + 0.5 - 30) / 3, (y + 0.5 - 10) / 2)));
      } else {
        ASSERT_EQ(shot.pixels[i], plain.pixels[i]) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_NE(shot.pixels, plain.pixels) << "Lanczos was not chosen";
  EXPECT_EQ(shoot(in, "8", "1", "1").pixels, shot.pixels) << "8 threads without AVX2";
}

}  // namespace
}  // namespace orv::test
