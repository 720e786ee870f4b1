#pragma once

// The ten Error classes the runtime raises, in the builtins installer's order.

#include <array>
#include <cstdint>
#include <string_view>

namespace orv::object {

enum class ErrorKind : std::uint8_t {
  kError = 0,
  kType = 1,
  kRange = 2,
  kReference = 3,
  kArgument = 4,
  kVerify = 5,
  kEof = 6,
  kIo = 7,
  kSecurity = 8,
  kSyntax = 9,
};
inline constexpr std::size_t kErrorKindCount = 10;

// The kind's name in "[throw]" lines.
constexpr std::string_view error_kind_name(ErrorKind kind) {
  constexpr std::array<std::string_view, kErrorKindCount> kNames{
      "Error", "Type", "Range", "Reference", "Argument", "Verify", "Eof", "Io", "Security", "Syntax"};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("Error");
}

// The class names, as the installer creates them.
inline constexpr std::array<std::string_view, kErrorKindCount> kErrorClassNames{
    "Error",         "TypeError",   "RangeError", "ReferenceError", "ArgumentError",
    "VerifyError",   "EOFError",    "IOError",    "SecurityError",  "SyntaxError"};

}  // namespace orv::object
