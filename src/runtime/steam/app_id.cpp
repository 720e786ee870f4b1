/*
 * Turns a small text file in the game folder into a number: the reader takes the folder from the
 * shared connection, loads the file under a size cap and hands its text to a strict parser, and a
 * failure at any step ends in an empty optional.
 */
#include "runtime/steam/app_id.h"

#include "platform/env.h"
#include "platform/files.h"
#include "runtime/files/white_space.h"
#include "runtime/steam/connection.h"

namespace orv::steam {

namespace {

// Far more than any app id with its white space; a larger file is not one.
constexpr std::size_t kMaxAppIdFileBytes = 4096;

}  // namespace

std::optional<std::uint32_t> parse_app_id(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  text = files::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is at most 4294967295 when the next one is added and the
    // 64-bit product cannot wrap; "4294967296" is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> read_steam_app_id() {
  const std::optional<std::filesystem::path>& folder = steam_connection().game_folder;
  if (!folder) return std::nullopt;
  const auto text = platform::read_regular_file(*folder / "steam_appid.txt", kMaxAppIdFileBytes);
  if (!text) return std::nullopt;
  return parse_app_id(*text);
}

}  // namespace orv::steam
