#pragma once

// The content version counter shared by bitmaps, Graphics drawings and text fields: every stamp
// it hands out is unique across all of them and never 0, so a cache that kept a stamp knows the
// content changed when the stamp it reads differs.

#include <cstdint>

namespace orv::drawing {

// The current value, then the counter moves on by 1 (the counter starts at 1).
std::uint64_t next_version();
// Takes n stamps at once and returns the last of them; n = 0 takes none and returns the last
// stamp handed out (0 before the first).
std::uint64_t take_versions(std::uint64_t n);

}  // namespace orv::drawing
