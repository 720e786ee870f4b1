#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace orv::startup {

inline constexpr std::size_t kNoFileLimit = std::numeric_limits<std::size_t>::max();

// The whole content of the file at PATH; EFBIG when it holds more than MAX_BYTES.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path,
                                                                          std::size_t max_bytes = kNoFileLimit);
// The same, as a string of bytes.
std::expected<std::string, std::error_code> read_file_text(const std::filesystem::path& path,
                                                           std::size_t max_bytes = kNoFileLimit);

// Creates or replaces the file at PATH with BYTES.
std::expected<void, std::error_code> write_file_bytes(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

}  // namespace orv::startup
