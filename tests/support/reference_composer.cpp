/*
 * A plain integer model of compositing premultiplied 0xAARRGGBB pixels, one pixel at a time. blit
 * visits the destination, maps each position to the source, passes the source pixel through
 * transform and hands the result to composite. composite applies coverage first and then picks the
 * arithmetic for the mode. Rounding differs on purpose between steps: div255 rounds to nearest
 * while scaling by 256ths truncates, so exchanging one for the other changes results.
 */
#include "support/reference_composer.h"

#include <algorithm>
#include <cmath>

namespace orv::test::reference {

// Index 0 is blue, 1 green, 2 red and 3 alpha, the reverse of the R, G, B, A order used in
// transform.
std::uint32_t channel(std::uint32_t pixel, int index) { return (pixel >> (8 * index)) & 0xFF; }

std::uint32_t make_pixel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Rounds to nearest: 127 gives 0, 128 gives 1, and 255 * 255 gives 255.
std::uint32_t div255(std::uint32_t x) { return (x + 127) / 255; }

const std::array<std::uint32_t, 256> kUnpremultiplyTable = {
    0, 16678912, 8339456, 5559638, 4169728, 3335783, 2779819, 2386603, 2086230, 1855488, 1667892, 1518251, 1391151, 1285234, 1193302, 1111928,
    1043895, 981113, 927744, 879275, 834621, 795535, 759126, 726358, 695839, 668183, 642538, 618737, 596651, 576171, 555964, 538706,
    522104, 506319, 490557, 477321, 464038, 451353, 439544, 428244, 417582, 407500, 397768, 388535, 379630, 371117, 363179, 355235,
    348050, 340965, 334052, 327038, 321269, 315077, 309159, 303586, 298189, 293092, 287981, 283080, 278251, 273892, 269268, 265179,
    261087, 256971, 253160, 249322, 245508, 242164, 238575, 235245, 231859, 228848, 225785, 222712, 219616, 216827, 213985, 211432,
    208835, 206075, 203750, 201196, 198895, 196223, 194301, 191987, 189686, 187636, 185559, 183426, 181453, 179444, 177638, 175855,
    174054, 171948, 170489, 168695, 166889, 165365, 163519, 162045, 160508, 158970, 157429, 156150, 154610, 153081, 151803, 150511,
    148986, 147709, 146420, 145116, 143868, 142586, 141545, 140277, 139194, 137957, 136954, 135676, 134652, 133621, 132604, 131577,
    130552, 129527, 128508, 127476, 126451, 125432, 124670, 123645, 122818, 121847, 121082, 120060, 119288, 118263, 117502, 116720,
    115967, 115195, 114424, 113655, 112893, 112125, 111356, 110563, 109811, 109048, 108287, 107766, 107004, 106236, 105724, 104953,
    104434, 103676, 102904, 102375, 101879, 101119, 100604, 99834, 99321, 98813, 98112, 97533, 97019, 96509, 95994, 95486,
    94713, 94185, 93689, 93179, 92667, 92149, 91643, 91129, 90621, 90068, 89597, 89342, 88829, 88318, 87804, 87294,
    87034, 86523, 85994, 85499, 85245, 84732, 84222, 83956, 83450, 82937, 82685, 82173, 81840, 81405, 80889, 80638,
    80127, 79862, 79354, 79103, 78590, 78332, 78077, 77565, 77308, 76795, 76541, 76284, 75766, 75518, 75262, 74748,
    74493, 74238, 73691, 73470, 73214, 72959, 72447, 72189, 71935, 71671, 71166, 70911, 70651, 70399, 70140, 69886,
    69615, 69116, 68861, 68603, 68350, 68093, 67839, 67576, 67326, 67070, 66813, 66556, 66302, 66046, 65791, 65408,
};

// Multiplies by a 16.16 table entry and rounds by adding a half. For c = 64 and a = 128, 64 *
// 130552 + 32768 shifted down gives 127. The largest entry times 255 still fits 32 bits. The cap
// matters when a colour exceeds its alpha, and alpha 0 gives 0.
std::uint32_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  if (a == 255) return c;
  return std::min<std::uint32_t>(255, (c * kUnpremultiplyTable[a] + 0x8000) >> 16);
}

namespace {

std::uint32_t alpha(std::uint32_t p) { return channel(p, 3); }

// Applies f(channel index) to build a pixel.
template <class F>
std::uint32_t per_channel(F f) {
  return make_pixel(f(3), f(2), f(1), f(0));
}

// Source plus the destination weighted by the source's missing alpha. The cap keeps a channel from
// spilling into its neighbour when a colour is larger than its alpha allows.
std::uint32_t source_over(std::uint32_t dst, std::uint32_t src) {
  const std::uint32_t sa = alpha(src);
  if (sa == 255) return src;
  if (src == 0) return dst;
  return per_channel([&](int c) {
    return std::min<std::uint32_t>(255, channel(src, c) + div255((255 - sa) * channel(dst, c)));
  });
}

// The factor counts 256ths and must be 0..256; fractions are dropped, so 255 at factor 128 gives
// 127.
std::uint32_t scaled(std::uint32_t p, std::uint32_t f) {
  return per_channel([&](int c) { return (channel(p, c) * f) >> 8; });
}

// Works in products scaled by 255 * 255 and divides once at the end, so there is a single
// rounding. Signed 64-bit values let differences go below zero.
std::uint32_t formula(std::uint32_t dst, std::uint32_t src, std::uint8_t mode) {
  const std::int64_t sa = alpha(src);
  const std::int64_t da = alpha(dst);
  if (sa == 0) return dst;
  auto colour = [&](int c) -> std::uint32_t {
    const std::int64_t s = channel(src, c);
    const std::int64_t d = channel(dst, c);
    std::int64_t t = 0;
    if (mode == 9) {
      // Inverts the destination in proportion to source alpha, ignoring the source's colour. With
      // both opaque, 64 becomes 191.
      t = (255 - sa) * d + sa * (da - d);
    } else {
      std::int64_t x = 0;
      switch (mode) {
        case 2: x = s * d; break;
        case 3: x = s * (da - d) + d * sa; break;
        case 4: x = std::max(s * da, d * sa); break;
        case 5: x = std::min(s * da, d * sa); break;
        case 6: x = std::abs(s * da - d * sa); break;
        case 8: x = std::max<std::int64_t>(0, d * sa - s * da); break;
        // Mode 12 chooses its branch by the destination and mode 13 by the source. With both
        // opaque, s = 64 and d = 200, mode 12 gives 173 and mode 13 gives 100.
        case 12: x = 2 * d <= da ? 2 * s * d : sa * da + 2 * (s - sa) * (da - d); break;
        case 13: x = 2 * s <= sa ? 2 * s * d : sa * da + 2 * (s - sa) * (da - d); break;
      }
      // The source where the destination is missing, the destination where the source is missing,
      // and x for their overlap.
      t = (255 - da) * s + (255 - sa) * d + x;
    }
    // 65025 is 255 * 255, so the result stays within a byte, and a negative sum cannot wrap in the
    // cast.
    return div255(static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, 65025)));
  };
  // Mode 9 leaves the destination's alpha alone. Otherwise the alphas unite: 128 and 128 give
  // 48896 / 255, rounded to 192.
  const std::uint32_t a = mode == 9 ? static_cast<std::uint32_t>(da)
                                    : div255(static_cast<std::uint32_t>(255 * (sa + da) - sa * da));
  return make_pixel(a, colour(2), colour(1), colour(0));
}

}  // namespace

// All four channels shrink together, which keeps the pixel premultiplied. Coverage 0.5 gives
// factor 128; k must not be negative, as it is converted to unsigned.
std::uint32_t scale_by_coverage(std::uint32_t src, float k) {
  if (k >= 1.0f) return src;
  const auto m = static_cast<std::uint32_t>(std::trunc(k * 256.0f));
  return scaled(src, m);
}

std::uint32_t composite(std::uint32_t dst, std::uint32_t src, float coverage, std::uint8_t mode) {
  // Written as a negation so that a NaN coverage also leaves the destination untouched.
  if (!(coverage > 0.0f)) return dst;
  src = scale_by_coverage(src, coverage);
  // Stretches alpha from 0..255 to 0..256 so that opaque means exactly one: 127 stays 127, 128
  // becomes 129 and 255 becomes 256.
  const std::uint32_t f = alpha(src) + (alpha(src) >> 7);
  switch (mode) {
    case 7:
      return per_channel([&](int c) { return std::min<std::uint32_t>(255, channel(src, c) + channel(dst, c)); });
    // Modes 10 and 11 use only the source's alpha: 10 keeps the destination in proportion to it,
    // 11 in proportion to what remains.
    case 10: return f == 256 ? dst : scaled(dst, f);
    case 11: return 256 - f == 256 ? dst : scaled(dst, 256 - f);
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 12:
    case 13: return formula(dst, src, mode);
    default: return source_over(dst, src);
  }
}

// Multipliers are in 256ths and offsets in channel steps, both applied to straight colour. The
// early exits avoid the rounding loss of dividing by alpha and multiplying again.
std::uint32_t transform(std::uint32_t p, const ColorTransform& ct) {
  const bool offsets_zero = std::all_of(ct.off.begin(), ct.off.end(), [](std::int32_t o) { return o == 0; });
  const bool colour_identity = ct.mul[0] == 256 && ct.mul[1] == 256 && ct.mul[2] == 256;
  if (offsets_zero && colour_identity && ct.mul[3] == 256) return p;
  if (offsets_zero && colour_identity) {
    // Scaling all premultiplied channels changes only the opacity. A negative multiplier clears
    // the pixel, and one above 256 has no further effect.
    const std::uint32_t f = static_cast<std::uint32_t>(std::clamp(ct.mul[3], 0, 256));
    return f == 256 ? p : scaled(p, f);
  }
  // Straight channels in the order R, G, B, A.
  std::array<std::int64_t, 4> v{};
  // An empty pixel has nothing to multiply, so only the offsets count, and without a positive
  // alpha offset it stays empty.
  if (p == 0) {
    if (ct.off[3] < 1) return 0;
    for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = std::clamp<std::int64_t>(ct.off[static_cast<std::size_t>(i)], 0, 255);
  } else {
    const std::uint32_t a = alpha(p);
    const std::array<std::uint32_t, 4> straight{unpremultiply(channel(p, 2), a), unpremultiply(channel(p, 1), a),
                                                unpremultiply(channel(p, 0), a), a};
    for (std::size_t i = 0; i < 4; ++i) {
      // Division alone would round towards zero, so negative products are handled apart: -100
      // gives -1, not 0.
      const std::int64_t product = std::int64_t{ct.mul[i]} * straight[i];
      // An arithmetic shift: floor division by 256.
      const std::int64_t shifted = product >= 0 ? product / 256 : -((-product + 255) / 256);
      v[i] = std::clamp<std::int64_t>(ct.off[i] + shifted, 0, 255);
    }
  }
  auto out = [&](std::size_t i) { return static_cast<std::uint32_t>(v[i]); };
  const std::uint32_t a = out(3);
  // Back to premultiplied, using the new alpha and not the one the pixel came with.
  if (a < 255) return make_pixel(a, div255(out(0) * a), div255(out(1) * a), div255(out(2) * a));
  return make_pixel(a, out(0), out(1), out(2));
}

// The clip is in destination coordinates and source_box in source coordinates; both include their
// lower edge and exclude their upper one.
void blit(Picture& dst, const Box& clip, const Picture& src, const Box& source_box,
          std::int64_t ox, std::int64_t oy, const ColorTransform& ct, std::uint8_t mode) {
  for (std::int64_t y = dst.origin_y; y < dst.origin_y + dst.height; ++y) {
    for (std::int64_t x = dst.origin_x; x < dst.origin_x + dst.width; ++x) {
      if (x < clip.x0 || x >= clip.x1 || y < clip.y0 || y >= clip.y1) continue;
      // With ox = 10, destination column 12 reads source column 2.
      const std::int64_t sx = x - ox;
      const std::int64_t sy = y - oy;
      if (sx < source_box.x0 || sx >= source_box.x1 || sy < source_box.y0 || sy >= source_box.y1) continue;
      // source_box may reach beyond the picture, so its real bounds are checked before the pixel
      // is read.
      if (sx < src.origin_x || sx >= src.origin_x + src.width || sy < src.origin_y ||
          sy >= src.origin_y + src.height) {
        continue;
      }
      dst.at(x, y) = composite(dst.at(x, y), transform(src.at(sx, sy), ct), 1.0f, mode);
    }
  }
}

}  // namespace orv::test::reference
