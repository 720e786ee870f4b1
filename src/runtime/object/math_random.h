#pragma once

// The process-wide random generator behind Math.random, translated code's random entry and the
// native fast paths: xorshift128+ over two words, seeded from SWDM_SEED or the clock. Only the
// script thread steps it; there is no lock.

#include <cstdint>
#include <optional>

namespace orv::object {

struct MathRandomState {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

// The fast paths read and write the words directly; their harness saves and restores them.
MathRandomState& math_random_state();

// The first two outputs of SplitMix64 started from the seed.
void seed_from_u64(std::uint64_t seed);

// The seed the boot uses: SWDM_SEED's value when set (text that is no unsigned decimal gives 0),
// else the nanoseconds since 1970 in 100 ns steps (1 before 1970).
std::uint64_t boot_seed();
// The clock part of the rule, for a given count of 100 ns ticks since 1601.
std::uint64_t seed_from_ticks_since_1601(std::uint64_t ticks);

// Seeds the state with boot_seed(); the builtins installer calls it at every boot.
void seed_math_random();

// One step: the integer output below 2^53, and the same as a double in [0, 1).
std::uint64_t random_next_bits();
inline double random_next() { return static_cast<double>(random_next_bits()) * 0x1p-53; }

}  // namespace orv::object
