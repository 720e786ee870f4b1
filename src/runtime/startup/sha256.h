#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orv::startup {

using Sha256 = std::array<std::uint8_t, 32>;

// The standard SHA-256 digest of BYTES; the body of the SWF hashing thread.
Sha256 hash_swf_bytes(std::span<const std::uint8_t> bytes);

// The SHA-256 of the whole file at PATH, read in pieces; nothing when it cannot be read in full.
std::optional<Sha256> hash_file(const std::filesystem::path& path);

// 64 lower-case hexadecimal digits, high nibble first.
std::string hex_string(const Sha256& digest);

}  // namespace orv::startup
