/*
 * Describes the environment switches in one compile-time table: the variable's name, how its text
 * is read, when it is read, and the default and rule for numbers. An enumerator's value is its
 * row's index, so finding a row is a plain array access, and a static_assert stops the build when
 * the two orders differ. A new switch therefore needs an enumerator, a row at the same position
 * and a higher count, all changed together.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::startup {

// The SWDM_* environment switches, in the order of the table.
enum class Switch : std::uint8_t {
  AllocStats,
  AudioCheck,
  // Has no default, so unset or invalid text gives no value instead of a number.
  BackingScale,
  // Takes two unsigned numbers joined by a colon, such as 10:200.
  BenchDraws,
  DrawnCursor,
  DrawSendsAll,
  // The 0 in its row is not used as a default. The render thread count takes that place, so that
  // switch has to be resolved first.
  DrawThreads,
  EagerLimbs,
  FastVerify,
  FastWhy,
  FilterLayers,
  FrameClock,
  // The one switch of kind LogFile.
  FrameLog,
  GcStats,
  GotoWalks,
  // On when unset; only the exact text "0" turns it off.
  GpuRender,
  // Defaults to 16. Anything below 2 becomes 1, so 0 and negative numbers never reach the caller.
  GpuSamples,
  // Takes a frame number and a path, such as 120:out.png.
  GpuShot,
  GpuStats,
  GpuTime,
  // Takes a size such as 1280x720; unset or malformed text gives no value.
  HeadlessGpu,
  HiqStats,
  Hitches,
  // Given in MiB but delivered in bytes: 1 becomes 1048576.
  HiBudgetMb,
  // Defaults to 2500. A given 0 stays 0, as no rule raises it.
  HordeDraw,
  // The default is 0.15 rounded to float precision and then widened, so it differs slightly from
  // the double 0.15. Comparing against the double literal would fail.
  HordeFollow,
  HordeListOrder,
  HordeStats,
  HordeStay,
  // Like GpuRender, on unless the text is exactly "0".
  Interp,
  // Has three outcomes: off for "0", on for other text, and no value when unset.
  Lanczos,
  LazyVerify,
  ManabarWhy,
  // Takes a number, unlike the other switches whose names end in Stats, which are on by mere
  // presence. Unset and invalid text both give 0.
  MemStats,
  MonStats,
  // From here to NoWarm the switches work by presence, so setting one to "0" still turns it on. To
  // turn it off, the variable must be unset.
  NoAsync,
  NoAudio,
  NoAvx2,
  NoCull,
  NoFast,
  NoFastRm,
  NoFastVfx,
  NoFilterCache,
  NoFirstOnly,
  NoLazy,
  NoLazyManabar,
  NoPar,
  NoPredecode,
  NoRegion,
  NoSteam,
  NoStill,
  NoWarm,
  ParAhead,
  // Its default is 0, so an unset switch cannot be told from a given 0.
  ParFail,
  // Defaults to 256, and 0 is raised to 1.
  ParMin,
  ParNoInline,
  // Defaults to 32, and 0 is raised to 1.
  ParPlanAhead,
  ParStats,
  ParWhy,
  PatchVerify,
  PerfMap,
  // Having no default keeps a given 0 distinct from an unset switch.
  ProfileFrom,
  ProfileNatives,
  // A float without a default; invalid text counts as unset.
  QuitAfter,
  RenderLogical,
  // Never below 1. The screenshot code relies on this, since it divides by the value and needs at
  // least one rendered picture.
  RenderRepeat,
  RenderStats,
  // With 8 processors the default is 8, with 32 it is 16. A given number is not capped.
  RenderThreads,
  RenderVerify,
  RmCheck,
  RmNoBatch,
  RmSerial,
  RmTime,
  // A path is passed on without the UTF-8 check that text switches get.
  SaveDir,
  SceneLog,
  // Unset gives no value, while valid text that is not a number gives 0, so a mistyped value still
  // counts as given.
  Seed,
  SerialGc,
  SharpTrees,
  ShotGpuOnly,
  SlowFrames,
  SpriteStats,
  StateLog,
  Steam,
  // Text that is not valid UTF-8 counts as unset.
  SteamCheck,
  SteamUnlock,
  StillStats,
  StillVerify,
  SyncAnim,
  SyncSprites,
  SystemClock,
  TraceDraws,
  TraceErrors,
  TraceEvents,
  TraceFilters,
  TraceHi,
  TraceInputs,
  TraceSound,
  TraceUploads,
  Verify,
  WarmOnly,
  WarmStats,
  // May be 0, either given or as the default on fewer than 4 known processors.
  WarmThreads,
  // Defaults to 1024; a given 0 is kept.
  WarmWindow,
  WindowStats,
};

// Must equal the number of enumerators. If it is larger than the number of rows, the spare rows
// are zero-filled and fail the order check; if smaller, the table does not compile.
inline constexpr std::size_t kSwitchCount = 104;

// How a switch's value is read from its text.
enum class SwitchKind : std::uint8_t {
  Presence,        // on when set, whatever the value (the empty value too)
  OnUnlessZero,    // off only for exactly "0"; on when unset
  ZeroOffOtherOn,  // set: off for exactly "0", else on; unset: no value
  Unsigned64,      // unsigned decimal; an invalid value counts as unset
  // Like Unsigned64, but parsed as a 32-bit number.
  Unsigned32,
  Signed32,
  Float,
  Text,            // valid UTF-8 text
  Path,            // the bytes as the system gives them
  LogFile,         // a path, opened (created or emptied) at first use
  Unsigned32Pair,  // A:B
  Signed32Size,    // WxH
  FrameAndPath,    // FRAME:PATH
};

// Whether the value is cached at first use or looked up at every use.
enum class SwitchRead : std::uint8_t { Once, Direct };

// What a number switch does besides taking its default when unset or invalid.
enum class SwitchRule : std::uint8_t {
  None,
  // Applies to a given 0 and to a default of 0 alike.
  ZeroGivesOne,
  // Takes effect for Signed32 switches only.
  BelowTwoGivesOne,
  Mebibytes,         // the number (and the default) is in MiB, kept in bytes
  RenderThreads,     // default: processors (4 when unknown), at most 16; 0 gives 1
  DrawThreads,       // default: the render thread count; 0 gives 1
  WarmThreads,       // default: processors / 4, at most 4 (1 when unknown)
  NoDefault,         // unset or invalid: no value
  InvalidGivesZero,  // unset: no value; invalid: 0
};

// One row of the table. The kind selects the reader function, and the rule then adjusts what that
// reader returns.
struct SwitchInfo {
  Switch id;
  std::string_view name;
  SwitchKind kind;
  SwitchRead read;
  // Held as a double for all kinds and cast to the integer type by the number readers, so integer
  // defaults must be whole numbers. The thread rules work out their own default and ignore it.
  double default_value;  // for number and float kinds
  SwitchRule rule;
};

namespace detail {
using Kind = SwitchKind;
using Read = SwitchRead;
using Rule = SwitchRule;

// Rows must follow the order of the enumerators. Kinds that carry no number have 0 and Rule::None
// as fillers.
inline constexpr std::array<SwitchInfo, kSwitchCount> kTable{{
    {Switch::AllocStats, "SWDM_ALLOC_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::AudioCheck, "SWDM_AUDIO_CHECK", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::BackingScale, "SWDM_BACKING_SCALE", Kind::Float, Read::Once, 0, Rule::NoDefault},
    {Switch::BenchDraws, "SWDM_BENCH_DRAWS", Kind::Unsigned32Pair, Read::Direct, 0, Rule::None},
    {Switch::DrawnCursor, "SWDM_DRAWN_CURSOR", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::DrawSendsAll, "SWDM_DRAW_SENDS_ALL", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::DrawThreads, "SWDM_DRAW_THREADS", Kind::Unsigned64, Read::Once, 0, Rule::DrawThreads},
    {Switch::EagerLimbs, "SWDM_EAGER_LIMBS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::FastVerify, "SWDM_FAST_VERIFY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::FastWhy, "SWDM_FAST_WHY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::FilterLayers, "SWDM_FILTER_LAYERS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::FrameClock, "SWDM_FRAME_CLOCK", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::FrameLog, "SWDM_FRAME_LOG", Kind::LogFile, Read::Once, 0, Rule::None},
    {Switch::GcStats, "SWDM_GC_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::GotoWalks, "SWDM_GOTO_WALKS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::GpuRender, "SWDM_GPU_RENDER", Kind::OnUnlessZero, Read::Direct, 0, Rule::None},
    {Switch::GpuSamples, "SWDM_GPU_SAMPLES", Kind::Signed32, Read::Direct, 16,
     Rule::BelowTwoGivesOne},
    {Switch::GpuShot, "SWDM_GPU_SHOT", Kind::FrameAndPath, Read::Direct, 0, Rule::None},
    {Switch::GpuStats, "SWDM_GPU_STATS", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::GpuTime, "SWDM_GPU_TIME", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::HeadlessGpu, "SWDM_HEADLESS_GPU", Kind::Signed32Size, Read::Direct, 0, Rule::None},
    {Switch::HiqStats, "SWDM_HIQ_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::Hitches, "SWDM_HITCHES", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::HiBudgetMb, "SWDM_HI_BUDGET_MB", Kind::Unsigned64, Read::Once, 1536, Rule::Mebibytes},
    {Switch::HordeDraw, "SWDM_HORDE_DRAW", Kind::Unsigned64, Read::Once, 2500, Rule::None},
    {Switch::HordeFollow, "SWDM_HORDE_FOLLOW", Kind::Float, Read::Direct, double{0.15f},
     Rule::None},
    {Switch::HordeListOrder, "SWDM_HORDE_LIST_ORDER", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::HordeStats, "SWDM_HORDE_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::HordeStay, "SWDM_HORDE_STAY", Kind::Float, Read::Direct, 2, Rule::None},
    {Switch::Interp, "SWDM_INTERP", Kind::OnUnlessZero, Read::Once, 0, Rule::None},
    {Switch::Lanczos, "SWDM_LANCZOS", Kind::ZeroOffOtherOn, Read::Direct, 0, Rule::None},
    {Switch::LazyVerify, "SWDM_LAZY_VERIFY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::ManabarWhy, "SWDM_MANABAR_WHY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::MemStats, "SWDM_MEM_STATS", Kind::Unsigned32, Read::Once, 0, Rule::None},
    {Switch::MonStats, "SWDM_MON_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoAsync, "SWDM_NO_ASYNC", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoAudio, "SWDM_NO_AUDIO", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::NoAvx2, "SWDM_NO_AVX2", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoCull, "SWDM_NO_CULL", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoFast, "SWDM_NO_FAST", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoFastRm, "SWDM_NO_FAST_RM", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoFastVfx, "SWDM_NO_FAST_VFX", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoFilterCache, "SWDM_NO_FILTER_CACHE", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoFirstOnly, "SWDM_NO_FIRST_ONLY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoLazy, "SWDM_NO_LAZY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoLazyManabar, "SWDM_NO_LAZY_MANABAR", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoPar, "SWDM_NO_PAR", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoPredecode, "SWDM_NO_PREDECODE", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::NoRegion, "SWDM_NO_REGION", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::NoSteam, "SWDM_NO_STEAM", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoStill, "SWDM_NO_STILL", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::NoWarm, "SWDM_NO_WARM", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::ParAhead, "SWDM_PAR_AHEAD", Kind::Unsigned64, Read::Once, 1, Rule::None},
    {Switch::ParFail, "SWDM_PAR_FAIL", Kind::Unsigned64, Read::Once, 0, Rule::None},
    {Switch::ParMin, "SWDM_PAR_MIN", Kind::Unsigned64, Read::Once, 256, Rule::ZeroGivesOne},
    {Switch::ParNoInline, "SWDM_PAR_NO_INLINE", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::ParPlanAhead, "SWDM_PAR_PLAN_AHEAD", Kind::Unsigned64, Read::Once, 32,
     Rule::ZeroGivesOne},
    {Switch::ParStats, "SWDM_PAR_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::ParWhy, "SWDM_PAR_WHY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::PatchVerify, "SWDM_PATCH_VERIFY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::PerfMap, "SWDM_PERF_MAP", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::ProfileFrom, "SWDM_PROFILE_FROM", Kind::Unsigned32, Read::Once, 0, Rule::NoDefault},
    {Switch::ProfileNatives, "SWDM_PROFILE_NATIVES", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::QuitAfter, "SWDM_QUIT_AFTER", Kind::Float, Read::Direct, 0, Rule::NoDefault},
    {Switch::RenderLogical, "SWDM_RENDER_LOGICAL", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::RenderRepeat, "SWDM_RENDER_REPEAT", Kind::Unsigned32, Read::Direct, 1,
     Rule::ZeroGivesOne},
    {Switch::RenderStats, "SWDM_RENDER_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::RenderThreads, "SWDM_RENDER_THREADS", Kind::Unsigned64, Read::Once, 0,
     Rule::RenderThreads},
    {Switch::RenderVerify, "SWDM_RENDER_VERIFY", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::RmCheck, "SWDM_RM_CHECK", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::RmNoBatch, "SWDM_RM_NO_BATCH", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::RmSerial, "SWDM_RM_SERIAL", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::RmTime, "SWDM_RM_TIME", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SaveDir, "SWDM_SAVE_DIR", Kind::Path, Read::Direct, 0, Rule::None},
    {Switch::SceneLog, "SWDM_SCENE_LOG", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::Seed, "SWDM_SEED", Kind::Unsigned64, Read::Direct, 0, Rule::InvalidGivesZero},
    {Switch::SerialGc, "SWDM_SERIAL_GC", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SharpTrees, "SWDM_SHARP_TREES", Kind::ZeroOffOtherOn, Read::Direct, 0, Rule::None},
    {Switch::ShotGpuOnly, "SWDM_SHOT_GPU_ONLY", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::SlowFrames, "SWDM_SLOW_FRAMES", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SpriteStats, "SWDM_SPRITE_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::StateLog, "SWDM_STATE_LOG", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::Steam, "SWDM_STEAM", Kind::ZeroOffOtherOn, Read::Direct, 0, Rule::None},
    {Switch::SteamCheck, "SWDM_STEAM_CHECK", Kind::Text, Read::Direct, 0, Rule::None},
    {Switch::SteamUnlock, "SWDM_STEAM_UNLOCK", Kind::Text, Read::Direct, 0, Rule::None},
    {Switch::StillStats, "SWDM_STILL_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::StillVerify, "SWDM_STILL_VERIFY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SyncAnim, "SWDM_SYNC_ANIM", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SyncSprites, "SWDM_SYNC_SPRITES", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::SystemClock, "SWDM_SYSTEM_CLOCK", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceDraws, "SWDM_TRACE_DRAWS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceErrors, "SWDM_TRACE_ERRORS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceEvents, "SWDM_TRACE_EVENTS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceFilters, "SWDM_TRACE_FILTERS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceHi, "SWDM_TRACE_HI", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceInputs, "SWDM_TRACE_INPUTS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceSound, "SWDM_TRACE_SOUND", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::TraceUploads, "SWDM_TRACE_UPLOADS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::Verify, "SWDM_VERIFY", Kind::Presence, Read::Direct, 0, Rule::None},
    {Switch::WarmOnly, "SWDM_WARM_ONLY", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::WarmStats, "SWDM_WARM_STATS", Kind::Presence, Read::Once, 0, Rule::None},
    {Switch::WarmThreads, "SWDM_WARM_THREADS", Kind::Unsigned64, Read::Direct, 0,
     Rule::WarmThreads},
    {Switch::WarmWindow, "SWDM_WARM_WINDOW", Kind::Unsigned64, Read::Once, 1024, Rule::None},
    {Switch::WindowStats, "SWDM_WINDOW_STATS", Kind::Presence, Read::Direct, 0, Rule::None},
}};
}  // namespace detail

// Does no range check, so the argument must be one of the enumerators.
constexpr const SwitchInfo& switch_info(Switch s) {
  return detail::kTable[static_cast<std::size_t>(s)];
}

// The span refers to a constant with static storage, so it stays valid for the whole run.
inline std::span<const SwitchInfo> switch_table() { return detail::kTable; }

namespace detail {
// Compares each row's id with its position. Swapping two rows or leaving one out makes it false.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
// Evaluated while compiling, so a misplaced row stops the build instead of giving a switch another
// one's name and default.
static_assert(rows_in_enum_order());
}  // namespace detail

}  // namespace orv::startup
