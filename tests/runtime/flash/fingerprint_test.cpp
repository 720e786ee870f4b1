/*
 * Pins the two 64-bit lanes of FingerprintHasher for fixed inputs. Each row gives starting seeds,
 * a function that feeds the hasher, and the lanes expected afterwards, so a change to the mixing
 * or to how text is split into words shows up as a named failure.
 */
#include "runtime/flash/fingerprint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace orv::flash {
namespace {

// The 8 is mixed into the low bits of one seed and into the upper half of the other: the last byte
// here goes from D3 to DB.
constexpr std::uint64_t kSeedA = 0x243F6A8885A308D3ull ^ 8;
constexpr std::uint64_t kSeedB = 0x13198A2E03707344ull ^ (8ull << 32);

// The lanes of every user of the hasher. Expected values come from
// tests/runtime/flash/fingerprint_lanes.py, written from the hash formula alone.
TEST(FingerprintHasher, LanesAfterWordsAndTexts) {
  // The 7, 8 and 9 byte texts lie on either side of a full 64-bit word. Empty text leaves the
  // seeds 5 and 7 untouched, and a zero word on zero seeds leaves both lanes at 0.
  const struct {
    std::string_view name;
    std::uint64_t seed_a, seed_b;
    std::function<void(FingerprintHasher&)> feed;
    std::uint64_t a, b;
  } rows[] = {
      {"words 1", 0, 0, [](auto& h) { h.write(1); }, 0x2FE94F82B3C6EF37ull, 0xEB4F00002E3D27D4ull},
      {"words 1 2", 0, 0, [](auto& h) { h.write(1), h.write(2); }, 0xD170296B39FA8CE8ull, 0x816173362FD55E33ull},
      {"words 1 2 3", 0, 0, [](auto& h) { h.write(1), h.write(2), h.write(3); }, 0x2DD7AC68EA05A9A1ull,
       0x4877715EA06C1B15ull},
      {"word 0", 0, 0, [](auto& h) { h.write(0); }, 0, 0},
      {"word max", 0, 0, [](auto& h) { h.write_signed(-1); }, 0xD016B07D6C3910C8ull, 0x6C158A589EA6A8E1ull},
      {"seeded words", kSeedA, kSeedB, [](auto& h) { h.write(1088), h.write(612), h.write_double(1.0); },
       0xB432592E44C4D1A0ull, 0x3B580835D5F58BD7ull},
      {"empty text", 5, 7, [](auto& h) { h.write_str(""); }, 5, 7},
      {"7 bytes", 0, 0, [](auto& h) { h.write_str("abcdefg"); }, 0x5DDB01BEA44B38D2ull, 0x0112F4C93DD9F0A0ull},
      {"8 bytes", 0, 0, [](auto& h) { h.write_str("abcdefgh"); }, 0x5DDB01BEBA4B38D2ull, 0xB25E04C912F61E22ull},
      {"9 bytes", 0, 0, [](auto& h) { h.write_str("abcdefghi"); }, 0xFC56876AE0F6C27Cull, 0x4A20C93F2EC285E8ull},
      {"4-byte character", 0, 0, [](auto& h) { h.write_char(U'\U0001F600'); }, 0x58ABABD60DCCA4C7ull,
       0x4879E00046ED71A5ull},
      {"2-byte character", kSeedA, kSeedB, [](auto& h) { h.write_char(U'\u00e9'); }, 0xB62C7ADF1BA38DCFull,
       0x35618EFE70952DAAull},
      {"formatted pieces", 0, 0, [](auto& h) { h.write_fmt("Blur { q: ", 2u, " }"); }, 0x52D30FA736001CD1ull,
       0xD8D8DEA4394F939Eull},
  };
  // Every row starts a new hasher from its own seeds, so the rows do not depend on their order.
  for (const auto& r : rows) {
    FingerprintHasher h{r.seed_a, r.seed_b};
    r.feed(h);
    EXPECT_EQ(h.a, r.a) << r.name;
    EXPECT_EQ(h.b, r.b) << r.name;
  }
}

}  // namespace
}  // namespace orv::flash
