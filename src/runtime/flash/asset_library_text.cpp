/*
 * Decodes SWF string bytes to UTF-8 and rewrites class names to the "a.b::C" form;
 * build_asset_library decodes a link's name first and splits it second.
 */
#include "abi/utf8.h"
#include "runtime/flash/asset_library.h"

namespace orv::flash {

namespace {

// windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::string decode_swf_text(std::string_view bytes, std::uint8_t swf_version) {
  std::string out;
  out.reserve(bytes.size());
  if (swf_version >= 6) {
    // decode_utf8_at moves i past what it read, which is what ends the loop.
    std::size_t i = 0;
    while (i < bytes.size()) abi::append_utf8(out, abi::decode_utf8_at(bytes, i));
    return out;
  }
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    char32_t cp = b;
    // Bytes outside 0x80..0x9F equal their code point, so 0xE9 stays U+00E9; 0x81 has a 0 in the
    // table and becomes the replacement character.
    if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : abi::kReplacementChar;
    abi::append_utf8(out, cp);
  }
  return out;
}

std::string symbol_class_name(std::string_view decoded) {
  const std::size_t dot = decoded.rfind('.');
  // A name without a dot, such as "Main", comes back unchanged.
  if (dot == std::string_view::npos) return std::string(decoded);
  std::string name(decoded.substr(0, dot));
  name += "::";
  name += decoded.substr(dot + 1);
  return name;
}

}  // namespace orv::flash
