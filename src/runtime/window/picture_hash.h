#pragma once

// A 64-bit hash of a picture's 32-bit words, for telling pictures apart (equal words, equal
// hash). Eight 64-bit lanes over 64-byte stripes, each adding its word and the 32 x 32 -> 64
// product of its keyed word's halves; each lane is mixed at the end. An AVX2 form gives the
// same bits.

#include <cstddef>
#include <cstdint>

namespace orv::window {

std::uint64_t picture_hash(const std::uint32_t* words, std::size_t count);

// The two forms, for the tests and the benchmarks.
std::uint64_t picture_hash_scalar(const std::uint32_t* words, std::size_t count);
std::uint64_t picture_hash_avx2(const std::uint32_t* words, std::size_t count);

}  // namespace orv::window
