#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orv::abi {

// FNV-1a, 64-bit: the hash of the ABC block that a NativeModule records as `abc_hash`.
inline constexpr std::uint64_t kFnv1a64Basis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = kFnv1a64Basis;
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnv1a64Prime;
  return h;
}

constexpr std::uint64_t fnv1a_64(std::string_view text) {
  std::uint64_t h = kFnv1a64Basis;
  for (char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * kFnv1a64Prime;
  return h;
}

static_assert(fnv1a_64(std::string_view{}) == kFnv1a64Basis);

}  // namespace orv::abi
