#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/startup/switch_table.h"

namespace orv::startup {

// How each kind of switch turns its raw value (nothing when unset) into its value.
// Pure functions of the value; the cached and direct readers are built on them.

using RawValue = std::optional<std::string_view>;

bool read_on_unless_zero(RawValue raw);
std::optional<bool> read_zero_off(RawValue raw);

// An unsigned switch (32- or 64-bit by its kind) with its default and rule. PROCESSORS
// is the count the system reports (0 when unknown); RENDER_THREADS is the value of the
// render-thread switch, used by the draw-thread default. Nothing only for the rules
// NoDefault and InvalidGivesZero.
std::optional<std::uint64_t> read_unsigned(const SwitchInfo& info, RawValue raw,
                                           std::uint32_t processors, std::uint64_t render_threads);

std::int32_t read_signed(const SwitchInfo& info, RawValue raw);

// The float, else the default, else nothing (rule NoDefault).
std::optional<double> read_float(const SwitchInfo& info, RawValue raw);

// Text must be valid UTF-8; a path is taken as it is.
std::optional<std::string> read_text(const SwitchInfo& info, RawValue raw);

struct SwitchPair {
  std::int64_t first = 0;
  std::int64_t second = 0;
  friend bool operator==(const SwitchPair&, const SwitchPair&) = default;
};
// A:B with unsigned 32-bit parts, or WxH with signed 32-bit parts.
std::optional<SwitchPair> read_pair(const SwitchInfo& info, RawValue raw);

struct FrameAndPath {
  std::uint32_t frame = 0;
  std::string path;
  friend bool operator==(const FrameAndPath&, const FrameAndPath&) = default;
};
std::optional<FrameAndPath> read_frame_and_path(RawValue raw);

}  // namespace orv::startup
