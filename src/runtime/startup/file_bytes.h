#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace orv::startup {

// The whole content of the file at PATH.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path);

// Creates or replaces the file at PATH with BYTES.
std::expected<void, std::error_code> write_file_bytes(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

}  // namespace orv::startup
