/*
 * Compares two pictures pixel by pixel and turns the result into a gtest assertion. One pass
 * counts the differing pixels, tracks the worst channel difference and the first position, and
 * paints a difference picture as it goes. Only when the tolerance is exceeded are the three
 * pictures encoded through libpng_write and saved, so a passing comparison touches no files.
 */
#include "support/picture_compare.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/png_codec.h"

namespace orv::test {
namespace {

std::uint32_t channel(std::uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// The largest difference of the four channels, alpha included, not their sum. The smaller value is
// taken from the larger because the unsigned subtraction would otherwise wrap: 0x1F against 0x20
// gives 1.
std::uint32_t largest_delta(std::uint32_t a, std::uint32_t b) {
  std::uint32_t d = 0;
  for (int shift : {0, 8, 16, 24}) {
    const std::uint32_t x = channel(a, shift);
    const std::uint32_t y = channel(b, shift);
    d = std::max(d, x > y ? x - y : y - x);
  }
  return d;
}

// The words' channels as bytes, alpha forced opaque so that a look shows the colour stored.
std::vector<std::uint8_t> shown_rgba(std::span<const std::uint32_t> pixels) {
  std::vector<std::uint8_t> rgba(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgba[4 * i] = static_cast<std::uint8_t>(channel(pixels[i], 16));
    rgba[4 * i + 1] = static_cast<std::uint8_t>(channel(pixels[i], 8));
    rgba[4 * i + 2] = static_cast<std::uint8_t>(channel(pixels[i], 0));
    rgba[4 * i + 3] = 0xFF;
  }
  return rgba;
}

// The folder must already exist, since std::ofstream creates a file but no directories.
void save(const std::filesystem::path& file, std::span<const std::uint32_t> pixels, std::uint32_t w, std::uint32_t h) {
  const std::vector<std::uint8_t> png = libpng_write(shown_rgba(pixels), w, h);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
}

std::string hex8(std::uint32_t v) {
  // Eight digits and the terminating null. The zero padding keeps a transparent pixel's alpha
  // visible.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

::testing::AssertionResult pictures_match(std::span<const std::uint32_t> actual, std::span<const std::uint32_t> expected,
                                          std::uint32_t width, std::uint32_t height, const std::filesystem::path& folder,
                                          PictureTolerance tolerance) {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // Checked before the loop indexes both spans by count. No pictures are written here, because the
  // pixels would not fill width x height.
  if (actual.size() != count || expected.size() != count) {
    return ::testing::AssertionFailure() << "sizes differ: actual " << actual.size() << ", expected " << expected.size()
                                         << " pixels, wanted " << width << " x " << height;
  }
  std::size_t differing = 0;
  std::size_t too_far = 0;
  // The value count means that no difference has been found yet.
  std::size_t first = count;
  std::uint32_t worst = 0;
  std::vector<std::uint32_t> difference(count, 0xFF000000u);
  for (std::size_t i = 0; i < count; ++i) {
    if (actual[i] == expected[i]) continue;
    const std::uint32_t d = largest_delta(actual[i], expected[i]);
    ++differing;
    worst = std::max(worst, d);
    if (d > tolerance.max_channel_delta) ++too_far;
    if (first == count) first = i;
    // Differences shown bright: red beyond the tolerance, yellow within it.
    difference[i] = d > tolerance.max_channel_delta ? 0xFFFF0000u : 0xFFFFFF00u;
  }
  // An empty picture would give 0 / 0, a NaN that fails the comparison below, so its share is set
  // to 0.
  const double share = count == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(count);
  // Both limits must hold: a single pixel beyond the channel limit fails the picture however large
  // the allowed share is.
  if (too_far == 0 && share <= tolerance.max_differing_share) return ::testing::AssertionSuccess();
  save(folder / "actual.png", actual, width, height);
  save(folder / "expected.png", expected, width, height);
  save(folder / "difference.png", difference, width, height);
  // With a share limit of zero or more, at least one pixel differs here, so first is a valid index
  // and width is not zero.
  return ::testing::AssertionFailure() << differing << " of " << count << " pixels differ (largest channel difference "
                                       << worst << "), first at (" << first % width << ", " << first / width
                                       << "): " << hex8(actual[first]) << " vs " << hex8(expected[first])
                                       << "; pictures in " << folder.string();
}

}  // namespace orv::test
