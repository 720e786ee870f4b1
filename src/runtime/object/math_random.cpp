/*
 * Seeds and steps one shared two-word state. Seeding has to come before the first draw: the words
 * start at zero, and a step from two zeros yields zero again.
 */
#include "runtime/object/math_random.h"

#include <chrono>

#include "runtime/startup/switches.h"

namespace orv::object {
namespace {

constexpr std::uint64_t split_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr std::uint64_t kTicksAt1970 = 116444736000000000ull;

}  // namespace

MathRandomState& math_random_state() {
  static constinit MathRandomState state;
  return state;
}

void seed_from_u64(std::uint64_t seed) {
  MathRandomState& s = math_random_state();
  s.a = split_mix(seed + 0x9E3779B97F4A7C15ull);
  // The second constant is twice the first modulo 2^64. The two inputs thus always differ, and
  // since split_mix is one-to-one, the words differ too and cannot both be zero.
  s.b = split_mix(seed + 0x3C6EF372FE94F82Aull);
}

std::uint64_t seed_from_ticks_since_1601(std::uint64_t ticks) {
  if (ticks < kTicksAt1970) return 1;
  return (ticks - kTicksAt1970) * 100;
}

std::uint64_t boot_seed() {
  if (const auto v = startup::switches::optional_number(startup::Switch::Seed)) return *v;
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100;
  // Tested while still signed; the cast below would turn a negative count into a huge one.
  if (ticks < 0) return 1;
  return seed_from_ticks_since_1601(static_cast<std::uint64_t>(ticks) + kTicksAt1970);
}

void seed_math_random() { seed_from_u64(boot_seed()); }

std::uint64_t random_next_bits() {
  MathRandomState& s = math_random_state();
  std::uint64_t x = s.a;
  const std::uint64_t y = s.b;
  s.a = y;
  x ^= x << 23;
  s.b = x ^ y ^ (x >> 17) ^ (y >> 26);
  return (s.b + y) >> 11;
}

}  // namespace orv::object
