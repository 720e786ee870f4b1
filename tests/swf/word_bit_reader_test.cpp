/*
 * Feeds the same random operations to both readers in lockstep, then restarts the fast one at the
 * byte where they stopped and drains it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "swf/bit_reader.h"
#include "swf/byte_reader.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {
namespace {

// The word-buffered reader against the bit-at-a-time one over random fields, alignments and
// seeks, up to and past the end.
TEST(WordBitReader, AgreesWithTheBitAtATimeReader) {
  // The fixed seed makes every run replay the same sequence, so the round and step in a failure
  // message identify a reproducible case.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 0 to 39 bytes, so empty input is covered.
    std::vector<std::uint8_t> data(rng() % 40);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    ByteReader bytes(data);
    BitReader slow(bytes);
    WordBitReader fast(data);
    // The read that first fails is still compared, value and state, before the loop ends.
    for (int step = 0; step < 60 && slow.ok(); ++step) {
      // Widths span 0 to 32 bits inclusive.
      const unsigned n = rng() % 33;
      switch (rng() % 8) {
        case 0:
          slow.align();
          fast.align();
          ASSERT_EQ(fast.byte_position(), bytes.position());
          break;
        case 1: ASSERT_EQ(fast.sb(n), slow.sb(n)) << round << " " << step; break;
        default: ASSERT_EQ(fast.ub(n), slow.ub(n)) << round << " " << step; break;
      }
      ASSERT_EQ(fast.ok(), slow.ok()) << round << " " << step;
    }
    if (slow.ok()) {
      slow.align();
      fast.align();
      // With 5 bytes and a stop at 2, the new reader must report 24 bits.
      const std::size_t at = bytes.position();
      WordBitReader again(data, at);
      ASSERT_EQ(again.bits_left(), (data.size() - at) * 8);
      for (std::size_t i = at; i < data.size(); ++i) ASSERT_EQ(again.ub(8), data[i]);
      EXPECT_EQ(again.ub(1), 0u);
      EXPECT_FALSE(again.ok());
    }
  }
  WordBitReader past(std::span<const std::uint8_t>{}, 1);
  EXPECT_FALSE(past.ok());
}

}  // namespace
}  // namespace orv::swf
