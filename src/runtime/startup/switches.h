#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/startup/switch_cell.h"
#include "runtime/startup/switch_rules.h"
#include "runtime/startup/switch_table.h"

// The process-wide readers of the SWDM_* switches. A switch the table marks Once is
// read at its first use by any thread and cached for the rest of the run; a Direct one
// is looked up at every call. Values never produce errors: an unset or invalid value
// gives the switch's default.
namespace orv::startup::switches {

namespace detail {
// One cached value of any number or truth kind.
struct CachedValue {
  std::uint64_t bits = 0;
  bool has = false;
};
extern constinit std::array<SwitchCell<CachedValue>, kSwitchCount> g_cells;
extern constinit SwitchCell<bool> g_interp;

bool present_slow(Switch s);
bool on_slow(Switch s);
std::optional<std::uint64_t> optional_number_slow(Switch s);

// The cached value of a switch the table reads once, when it has been read.
inline const CachedValue* cached(Switch s) {
  if (switch_info(s).read != SwitchRead::Once) return nullptr;
  return g_cells[static_cast<std::size_t>(s)].peek();
}
}  // namespace detail

// Presence switches: on when set, whatever the value.
inline bool present(Switch s) {
  if (const detail::CachedValue* v = detail::cached(s)) return v->bits != 0;
  return detail::present_slow(s);
}
// A presence switch looked up anew, for the uses that must see the current environment.
bool present_now(Switch s);
// On-unless-"0" switches (SWDM_INTERP, SWDM_GPU_RENDER).
inline bool on(Switch s) {
  if (s == Switch::Interp) {
    if (const bool* v = detail::g_interp.peek()) return *v;
  }
  return detail::on_slow(s);
}
// "0"-off switches that override a setting: nothing when unset.
std::optional<bool> setting_override(Switch s);
// Unsigned switches without a default (SWDM_PROFILE_FROM, SWDM_SEED).
inline std::optional<std::uint64_t> optional_number(Switch s) {
  if (const detail::CachedValue* v = detail::cached(s)) {
    return v->has ? std::optional<std::uint64_t>(v->bits) : std::nullopt;
  }
  return detail::optional_number_slow(s);
}
// Unsigned switches with a default; the default and its rules applied.
inline std::uint64_t number(Switch s) {
  if (const detail::CachedValue* v = detail::cached(s)) return v->bits;
  return detail::optional_number_slow(s).value_or(0);
}
// SWDM_GPU_SAMPLES.
std::int32_t signed_number(Switch s);
// Float switches: the value, else the default, else nothing.
std::optional<double> real(Switch s);
// Text and path switches (always looked up anew; SWDM_SAVE_DIR is never cached).
std::optional<std::string> text(Switch s);
// SWDM_BENCH_DRAWS (A:B) and SWDM_HEADLESS_GPU (WxH).
std::optional<SwitchPair> pair(Switch s);
// SWDM_GPU_SHOT.
std::optional<FrameAndPath> frame_and_path(Switch s);

// The SWDM_FRAME_LOG file, created or emptied at first use; writes are serialised.
class FrameLog {
 public:
  explicit FrameLog(std::FILE* file) : file_(file) {}
  void write(std::string_view text);

 private:
  std::mutex lock_;
  std::FILE* file_;
};
// Nothing when the switch is unset or the file cannot be created.
FrameLog* frame_log();

// The SWDM_INTERP cell; --fps-mode fills it before the variable is ever read.
SwitchCell<bool>& interp_cell();
// Stores ON in the SWDM_INTERP cell unless it is already filled; returns whether it did.
bool preset_interp(bool on);

// SWDM_PROFILE_NATIVES, kept in a byte (2 not read, 1 on, 0 off).
bool native_profile_switch();

// Values derived from several switches, each computed at first use.
bool lazy_limbs();
bool native_monster_rendering();
bool parallel_step_allowed();
bool queued_limb_jobs();
bool lazy_mana_bar();
bool use_avx2();

}  // namespace orv::startup::switches
