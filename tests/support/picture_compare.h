#pragma once

// Comparing a picture with an expectation computed independently, exactly or within a stated
// tolerance. A failure names the first differing pixel and writes actual.png, expected.png and
// difference.png into the given folder for a look.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace orv::test {

struct PictureTolerance {
  std::uint32_t max_channel_delta = 0;  // largest allowed difference of one channel
  double max_differing_share = 0;       // share of pixels allowed to differ at all (0..1)
};

// Premultiplied 0xAARRGGBB pictures of width x height.
::testing::AssertionResult pictures_match(std::span<const std::uint32_t> actual, std::span<const std::uint32_t> expected,
                                          std::uint32_t width, std::uint32_t height, const std::filesystem::path& folder,
                                          PictureTolerance tolerance = {});

}  // namespace orv::test
