/*
 * Turns the raw text of a switch into a typed value according to the kind and rule in its table
 * row. Each reader takes unset as an empty optional and keeps no state, so the same inputs give
 * the same value. Number readers parse first and then apply the default or rule, and the asserts
 * require the caller to pick the reader that fits the kind.
 */
#include "runtime/startup/switch_rules.h"

#include <algorithm>
#include <cassert>

#include "platform/env.h"
#include "runtime/startup/number_text.h"

namespace orv::startup {
namespace {

constexpr std::uint64_t kMebibyte = 1ull << 20;

std::optional<std::uint64_t> parse_unsigned_kind(SwitchKind kind, std::string_view text) {
  if (kind == SwitchKind::Unsigned32) {
    if (auto v = parse_u32(text)) return *v;
    return std::nullopt;
  }
  return parse_u64(text);
}

}  // namespace

// Only the exact text "0" is off; "00" and the empty text are on.
bool read_on_unless_zero(RawValue raw) { return !(raw && *raw == "0"); }

// Unset stays apart from on and off, so the caller can choose its own default.
std::optional<bool> read_zero_off(RawValue raw) {
  if (!raw) return std::nullopt;
  return *raw != "0";
}

std::optional<std::uint64_t> read_unsigned(const SwitchInfo& info, RawValue raw,
                                           std::uint32_t processors, std::uint64_t render_threads) {
  assert(info.kind == SwitchKind::Unsigned64 || info.kind == SwitchKind::Unsigned32);
  std::optional<std::uint64_t> given;
  // Text that does not parse leaves this empty, just like an unset switch; InvalidGivesZero is the
  // rule that tells them apart.
  if (raw) given = parse_unsigned_kind(info.kind, *raw);

  switch (info.rule) {
    case SwitchRule::NoDefault:
      return given;
    case SwitchRule::InvalidGivesZero:
      // Text that is not valid Unicode counts as unset, not as an unreadable number.
      if (!raw || !platform::is_valid_utf8(*raw)) return std::nullopt;
      return given.value_or(0);
    case SwitchRule::Mebibytes:
      // The default is scaled too: 1536 becomes 1610612736 bytes.
      return given.value_or(static_cast<std::uint64_t>(info.default_value)) * kMebibyte;
    case SwitchRule::ZeroGivesOne:
      return std::max<std::uint64_t>(given.value_or(static_cast<std::uint64_t>(info.default_value)),
                                     1);
    case SwitchRule::RenderThreads: {
      const std::uint64_t cpus = processors == 0 ? 4 : processors;
      // The cap of 16 applies to the default only: 32 processors give 16, but a given 40 stays 40.
      return std::max<std::uint64_t>(given.value_or(std::min<std::uint64_t>(cpus, 16)), 1);
    }
    case SwitchRule::DrawThreads:
      return std::max<std::uint64_t>(given.value_or(render_threads), 1);
    case SwitchRule::WarmThreads:
      // The division rounds down, so 2 processors give 0, 8 give 2 and 64 give 4. A given 0 stays
      // 0.
      return given.value_or(processors == 0 ? 1 : std::min<std::uint64_t>(processors / 4, 4));
    case SwitchRule::None:
    // This rule is applied in read_signed; here it means the plain default.
    case SwitchRule::BelowTwoGivesOne:
      break;
  }
  return given.value_or(static_cast<std::uint64_t>(info.default_value));
}

std::int32_t read_signed(const SwitchInfo& info, RawValue raw) {
  assert(info.kind == SwitchKind::Signed32);
  std::optional<std::int32_t> given;
  if (raw) given = parse_i32(*raw);
  std::int32_t v = given.value_or(static_cast<std::int32_t>(info.default_value));
  // Applied after the default, so 1, 0 and negative numbers all end as 1.
  if (info.rule == SwitchRule::BelowTwoGivesOne && v < 2) v = 1;
  return v;
}

std::optional<double> read_float(const SwitchInfo& info, RawValue raw) {
  assert(info.kind == SwitchKind::Float);
  if (raw) {
    // Invalid text falls through to the same result as an unset switch.
    if (auto v = parse_float(*raw)) return v;
  }
  if (info.rule == SwitchRule::NoDefault) return std::nullopt;
  return info.default_value;
}

std::optional<std::string> read_text(const SwitchInfo& info, RawValue raw) {
  assert(info.kind == SwitchKind::Text || info.kind == SwitchKind::Path ||
         info.kind == SwitchKind::LogFile);
  if (!raw) return std::nullopt;
  if (info.kind == SwitchKind::Text && !platform::is_valid_utf8(*raw)) return std::nullopt;
  return std::string(*raw);
}

std::optional<SwitchPair> read_pair(const SwitchInfo& info, RawValue raw) {
  assert(info.kind == SwitchKind::Unsigned32Pair || info.kind == SwitchKind::Signed32Size);
  if (!raw) return std::nullopt;
  const bool size = info.kind == SwitchKind::Signed32Size;
  // Cuts at the first separator: "640x480" splits at index 3 into 640 and 480. One bad part
  // rejects the whole pair.
  const std::size_t cut = raw->find(size ? 'x' : ':');
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view a = raw->substr(0, cut), b = raw->substr(cut + 1);
  if (size) {
    auto w = parse_i32(a), h = parse_i32(b);
    if (!w || !h) return std::nullopt;
    return SwitchPair{*w, *h};
  }
  auto x = parse_u32(a), y = parse_u32(b);
  if (!x || !y) return std::nullopt;
  return SwitchPair{*x, *y};
}

std::optional<FrameAndPath> read_frame_and_path(RawValue raw) {
  if (!raw || !platform::is_valid_utf8(*raw)) return std::nullopt;
  // Only the first colon separates, so the path may hold more of them: "12:a:b.png" is frame 12
  // and path "a:b.png". An empty path is accepted.
  const std::size_t cut = raw->find(':');
  if (cut == std::string_view::npos) return std::nullopt;
  auto frame = parse_u32(raw->substr(0, cut));
  if (!frame) return std::nullopt;
  return FrameAndPath{*frame, std::string(raw->substr(cut + 1))};
}

}  // namespace orv::startup
