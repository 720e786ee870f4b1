#pragma once

// The path of a call action: an optional "?" (query) and "=" (assignment) prefix, then
// PACKAGE::CLASS.MEMBER with further .MEMBER parts; dots inside the package are allowed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orv::startup {

enum class CallMode : std::uint8_t { kCall, kQuery, kAssign };

// One walked part: an index when it is an optional "+" and digits that fit 32 bits unsigned,
// else a name (possibly empty).
struct CallSegment {
  std::string_view text;
  std::optional<std::uint32_t> index;
  friend bool operator==(const CallSegment&, const CallSegment&) = default;
};

struct CallPath {
  CallMode mode = CallMode::kCall;
  std::string_view path;  // without the prefix: what messages show
  // False when no "." follows the class part: the other fields below are empty.
  bool has_member = false;
  std::string_view package;
  std::string_view class_name;
  std::vector<CallSegment> walk;  // all member parts but the last
  std::string_view member;        // the part acted on
};

// Views into TEXT, which must outlive the result.
CallPath parse_call_path(std::string_view text);

}  // namespace orv::startup
