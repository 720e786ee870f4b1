/*
 * Hashes picture words in 16-word stripes, adding each stripe into eight 64-bit accumulators, then
 * folds the accumulators and the leftover words into one value. The scalar and AVX2 forms share
 * the seeds and the finishing step, and a change to the stripe arithmetic in one must be matched
 * in the other or their results part.
 */
#include "runtime/window/picture_hash.h"

#include <immintrin.h>

#include <cstring>

#include "runtime/startup/switches.h"

namespace orv::window {
namespace {

// Used three ways: as the accumulators' start, as the key for each lane's data, and, in reverse
// order, in the final fold.
constexpr std::uint64_t kLaneSeeds[8] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                         0x85EBCA77C2B2AE63ull, 0x27D4EB2F165667C5ull, 0xD6E8FEB86659FD93ull,
                                         0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull};
constexpr std::size_t kStripeWords = 16;

// Each step can be undone (a shift-xor or a product with an odd constant), so different inputs
// stay different; zero stays zero.
std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The lanes mixed each on its own and folded together, then the words after the last whole
// stripe.
std::uint64_t finish(const std::uint64_t (&acc)[8], const std::uint32_t* p, std::size_t from, std::size_t n) {
  std::uint64_t h = n * 0x9E3779B185EBCA87ull;
  // The odd multiplier keeps the product reversible, and a different one per lane makes the sum
  // depend on which lane held which value.
  for (int j = 0; j < 8; ++j) h += mix64(acc[j] ^ kLaneSeeds[7 - j]) * (kLaneSeeds[j] | 1);
  // The index in the high half makes equal words at different places count differently. With n =
  // 20 this covers words 16 to 19.
  for (std::size_t i = from; i < n; ++i) h = mix64(h ^ (p[i] | std::uint64_t{i} << 32));
  return mix64(h);
}

}  // namespace

std::uint64_t picture_hash_scalar(const std::uint32_t* p, std::size_t n) {
  std::uint64_t acc[8];
  std::memcpy(acc, kLaneSeeds, sizeof acc);
  const std::size_t stripes = n / kStripeWords;
  for (std::size_t s = 0; s < stripes; ++s) {
    std::uint64_t d[8];
    std::memcpy(d, p + s * kStripeWords, sizeof d);
    for (int j = 0; j < 8; ++j) {
      const std::uint64_t k = d[j] ^ kLaneSeeds[j];
      // Two 32-bit halves always fit a 64-bit product. Adding the raw word as well keeps it in
      // play when one keyed half is zero; the sums wrap modulo 2^64.
      acc[j] += d[j] + (k & 0xFFFFFFFFull) * (k >> 32);
    }
  }
  return finish(acc, p, stripes * kStripeWords, n);
}

namespace {

// One stripe into the two accumulators of lanes 0 to 3 and 4 to 7.
__attribute__((target("avx2"))) inline void stripe_avx2(const std::uint32_t* p, __m256i seed_lo, __m256i seed_hi,
                                                        __m256i& acc_lo, __m256i& acc_hi) {
  const auto* at = reinterpret_cast<const __m256i*>(p);
  const __m256i d_lo = _mm256_loadu_si256(at);
  const __m256i d_hi = _mm256_loadu_si256(at + 1);
  const __m256i k_lo = _mm256_xor_si256(d_lo, seed_lo);
  const __m256i k_hi = _mm256_xor_si256(d_hi, seed_hi);
  // Each lane's product of its keyed word's low and high halves, and the raw word.
  const __m256i m_lo = _mm256_mul_epu32(k_lo, _mm256_srli_epi64(k_lo, 32));
  // The multiply reads only the low 32 bits of each lane, so the shift brings the high half down
  // first.
  const __m256i m_hi = _mm256_mul_epu32(k_hi, _mm256_srli_epi64(k_hi, 32));
  acc_lo = _mm256_add_epi64(acc_lo, _mm256_add_epi64(m_lo, d_lo));
  acc_hi = _mm256_add_epi64(acc_hi, _mm256_add_epi64(m_hi, d_hi));
}

}  // namespace

// Compiled for AVX2 whatever the build's baseline, so it may run only on a processor that has it.
__attribute__((target("avx2"))) std::uint64_t picture_hash_avx2(const std::uint32_t* p, std::size_t n) {
  const __m256i seed_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneSeeds));
  const __m256i seed_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneSeeds + 4));
  // Two sets of accumulators take alternate stripes; addition lets them be summed after.
  __m256i acc_lo = seed_lo, acc_hi = seed_hi;
  // These start at zero, not at the seeds, because the two sets are summed and the seeds must
  // count once.
  __m256i odd_lo = _mm256_setzero_si256(), odd_hi = _mm256_setzero_si256();
  const std::size_t stripes = n / kStripeWords;
  std::size_t s = 0;
  for (; s + 2 <= stripes; s += 2) {
    stripe_avx2(p + s * kStripeWords, seed_lo, seed_hi, acc_lo, acc_hi);
    stripe_avx2(p + (s + 1) * kStripeWords, seed_lo, seed_hi, odd_lo, odd_hi);
  }
  // An odd stripe count leaves one over: of 5 stripes, the loop takes 0 to 3 and this takes 4.
  if (s < stripes) stripe_avx2(p + s * kStripeWords, seed_lo, seed_hi, acc_lo, acc_hi);
  std::uint64_t acc[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc), _mm256_add_epi64(acc_lo, odd_lo));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4), _mm256_add_epi64(acc_hi, odd_hi));
  return finish(acc, p, stripes * kStripeWords, n);
}

std::uint64_t picture_hash(const std::uint32_t* p, std::size_t n) {
  return startup::switches::use_avx2() ? picture_hash_avx2(p, n) : picture_hash_scalar(p, n);
}

}  // namespace orv::window
