// The sides a window is asked for and the surface sides the shell reports, limited to what the
// rest of the program can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/startup/windowed.h"
#include "runtime/window/event_handler.h"

namespace orv::window {
namespace {

TEST(WindowSizes, WindowSidesAreLimitedAndSurfaceSidesSaturate) {
  struct Side {
    std::int32_t asked;
    std::int32_t want;
  };
  for (const Side s : {Side{0, 1}, Side{-5, 1}, Side{99999, 16384}, Side{544, 544}, Side{16384, 16384}}) {
    EXPECT_EQ(startup::window_side(s.asked), s.want) << s.asked;
  }
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Surface {
    float reported;
    std::int32_t want;
  };
  for (const Surface s : {Surface{std::nanf(""), 0}, Surface{1e20f, kMax}, Surface{-1e20f, kMin}, Surface{12.9f, 12},
                          Surface{0.0f, 0}}) {
    EXPECT_EQ(surface_side(s.reported), s.want) << s.reported;
  }
}

}  // namespace
}  // namespace orv::window
