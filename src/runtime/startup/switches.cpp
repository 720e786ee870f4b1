/*
 * Turns environment variables into truths, numbers, floats, strings and pairs. Cached kinds go
 * through lookup, which takes the switch's table row and either fills a cell in the shared g_cells
 * array or reads afresh. The inline readers in the header peek at those cells first and come here
 * when they find nothing. The interp switch has a separate cell that can be preset, which works
 * only before its first read. The functions at the end cache yes/no answers derived from other
 * switches.
 */
#include "runtime/startup/switches.h"

#include <array>
#include <atomic>
#include <bit>
#include <cassert>

#include "platform/env.h"
#include "platform/system_info.h"

namespace orv::startup::switches {

namespace detail {
// Constant-initialised, so a switch can be read even from another file's static initialiser.
constinit std::array<SwitchCell<CachedValue>, kSwitchCount> g_cells{};
constinit SwitchCell<bool> g_interp{};
}  // namespace detail

namespace {

using detail::CachedValue;
using detail::g_cells;
using detail::g_interp;

constinit SwitchCell<FrameLog*> g_frame_log{};
constinit std::atomic<std::uint8_t> g_native_profile{2};

RawValue raw_value(const SwitchInfo& info) {
  // Every table name is a literal, so its data is zero-terminated.
  return platform::env_present(info.name.data());
}

template <class Reader>
CachedValue lookup(const SwitchInfo& info, Reader&& reader) {
  if (info.read == SwitchRead::Direct) return reader();
  // Filled by the row's id, while the header peeks by the switch itself: switch_info(s).id must
  // equal s, or the two would use different cells.
  return g_cells[static_cast<std::size_t>(info.id)].get(reader);
}

CachedValue truth(bool v) { return {v ? 1u : 0u, true}; }

}  // namespace

bool detail::present_slow(Switch s) {
  const SwitchInfo& info = switch_info(s);
  assert(info.kind == SwitchKind::Presence);
  return lookup(info, [&] { return truth(raw_value(info).has_value()); }).bits != 0;
}

// Goes round the cells, so it neither sees nor fills a cached answer and can differ from present()
// once the environment has changed.
bool present_now(Switch s) {
  assert(switch_info(s).kind == SwitchKind::Presence);
  return raw_value(switch_info(s)).has_value();
}

bool detail::on_slow(Switch s) {
  const SwitchInfo& info = switch_info(s);
  assert(info.kind == SwitchKind::OnUnlessZero);
  // Kept out of g_cells because preset_interp and interp_cell work on g_interp; a value cached
  // elsewhere would ignore what they stored.
  if (s == Switch::Interp) {
    return g_interp.get([&] { return read_on_unless_zero(raw_value(info)); });
  }
  return lookup(info, [&] { return truth(read_on_unless_zero(raw_value(info))); }).bits != 0;
}

std::optional<bool> setting_override(Switch s) {
  const SwitchInfo& info = switch_info(s);
  assert(info.kind == SwitchKind::ZeroOffOtherOn);
  return read_zero_off(raw_value(info));
}

std::optional<std::uint64_t> detail::optional_number_slow(Switch s) {
  const SwitchInfo& info = switch_info(s);
  CachedValue v = lookup(info, [&] {
    // This can run number() inside another cell's reader, so the render-thread rule must not in
    // turn depend on the draw-thread count.
    const std::uint64_t render =
        info.rule == SwitchRule::DrawThreads ? number(Switch::RenderThreads) : 0;
    auto n = read_unsigned(info, raw_value(info), platform::logical_processor_count(), render);
    // Absence is a result too: the empty value has has == false, which number() turns into 0.
    return n ? CachedValue{*n, true} : CachedValue{};
  });
  if (!v.has) return std::nullopt;
  return v.bits;
}

std::int32_t signed_number(Switch s) {
  const SwitchInfo& info = switch_info(s);
  CachedValue v = lookup(info, [&] {
    // The uint32_t step keeps the sign out of the upper half: -1 is held as 4294967295 and cast
    // back to -1 below.
    return CachedValue{static_cast<std::uint32_t>(read_signed(info, raw_value(info))), true};
  });
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.bits));
}

std::optional<double> real(Switch s) {
  const SwitchInfo& info = switch_info(s);
  CachedValue v = lookup(info, [&] {
    auto d = read_float(info, raw_value(info));
    return d ? CachedValue{std::bit_cast<std::uint64_t>(*d), true} : CachedValue{};
  });
  if (!v.has) return std::nullopt;
  return std::bit_cast<double>(v.bits);
}

std::optional<std::string> text(Switch s) {
  const SwitchInfo& info = switch_info(s);
  // A string does not fit the 64 bits of a CachedValue, so the table must mark text switches
  // Direct.
  assert(info.read == SwitchRead::Direct);
  return read_text(info, raw_value(info));
}

std::optional<SwitchPair> pair(Switch s) {
  const SwitchInfo& info = switch_info(s);
  assert(info.read == SwitchRead::Direct);
  return read_pair(info, raw_value(info));
}

std::optional<FrameAndPath> frame_and_path(Switch s) {
  const SwitchInfo& info = switch_info(s);
  assert(info.kind == SwitchKind::FrameAndPath);
  return read_frame_and_path(raw_value(info));
}

void FrameLog::write(std::string_view text) {
  // Held over both calls, so texts from two threads cannot mix, and each is flushed before the
  // next begins.
  std::lock_guard<std::mutex> hold(lock_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

FrameLog* frame_log() {
  return g_frame_log.get([]() -> FrameLog* {
    auto path = read_text(switch_info(Switch::FrameLog), raw_value(switch_info(Switch::FrameLog)));
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path->c_str(), "wb");
    // The null is cached like a pointer, so a failed open is not tried again.
    if (f == nullptr) return nullptr;
    return new FrameLog(f);  // lives for the whole process
  });
}

SwitchCell<bool>& interp_cell() { return g_interp; }

bool preset_interp(bool on) { return g_interp.preset(on); }

bool native_profile_switch() {
  std::uint8_t v = g_native_profile.load(std::memory_order_relaxed);
  if (v == 2) {
    v = platform::env_present(switch_info(Switch::ProfileNatives).name.data()) ? 1 : 0;
    // Relaxed order is enough because the byte publishes no other data; threads racing here each
    // read the variable themselves.
    g_native_profile.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

bool lazy_limbs() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] { return !present(Switch::EagerLimbs); });
}

bool native_monster_rendering() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] { return !present(Switch::NoFastRm); });
}

bool parallel_step_allowed() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] {
    if (present(Switch::NoPar) || present(Switch::FastVerify)) return false;
    // One render thread leaves nothing to run in parallel: 1 gives false, 2 gives true.
    return number(Switch::RenderThreads) >= 2;
  });
}

bool queued_limb_jobs() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] { return !(present(Switch::SyncAnim) || present(Switch::FastVerify)); });
}

bool lazy_mana_bar() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] { return !present(Switch::NoLazyManabar); });
}

bool use_avx2() {
  static constinit SwitchCell<bool> cell;
  return cell.get([] { return platform::cpu_has_avx2() && !present(Switch::NoAvx2); });
}

}  // namespace orv::startup::switches
