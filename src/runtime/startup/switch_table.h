#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::startup {

// The SWDM_* environment switches, in the order of the table.
enum class Switch : std::uint8_t {
  AllocStats,
  AudioCheck,
  BackingScale,
  BenchDraws,
  DrawnCursor,
  DrawSendsAll,
  DrawThreads,
  EagerLimbs,
  FastVerify,
  FastWhy,
  FilterLayers,
  FrameClock,
  FrameLog,
  GcStats,
  GotoWalks,
  GpuRender,
  GpuSamples,
  GpuShot,
  GpuStats,
  GpuTime,
  HeadlessGpu,
  HiqStats,
  Hitches,
  HiBudgetMb,
  HordeDraw,
  HordeFollow,
  HordeListOrder,
  HordeStats,
  HordeStay,
  Interp,
  Lanczos,
  LazyVerify,
  ManabarWhy,
  MemStats,
  MonStats,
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
  ParFail,
  ParMin,
  ParNoInline,
  ParPlanAhead,
  ParStats,
  ParWhy,
  PatchVerify,
  PerfMap,
  ProfileFrom,
  ProfileNatives,
  QuitAfter,
  RenderLogical,
  RenderRepeat,
  RenderStats,
  RenderThreads,
  RenderVerify,
  RmCheck,
  RmNoBatch,
  RmSerial,
  RmTime,
  SaveDir,
  SceneLog,
  Seed,
  SerialGc,
  SharpTrees,
  ShotGpuOnly,
  SlowFrames,
  SpriteStats,
  StateLog,
  Steam,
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
  WarmThreads,
  WarmWindow,
  WindowStats,
};

inline constexpr std::size_t kSwitchCount = 104;

// How a switch's value is read from its text.
enum class SwitchKind : std::uint8_t {
  Presence,        // on when set, whatever the value (the empty value too)
  OnUnlessZero,    // off only for exactly "0"; on when unset
  ZeroOffOtherOn,  // set: off for exactly "0", else on; unset: no value
  Unsigned64,      // unsigned decimal; an invalid value counts as unset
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
  ZeroGivesOne,
  BelowTwoGivesOne,
  Mebibytes,         // the number (and the default) is in MiB, kept in bytes
  RenderThreads,     // default: processors (4 when unknown), at most 16; 0 gives 1
  DrawThreads,       // default: the render thread count; 0 gives 1
  WarmThreads,       // default: processors / 4, at most 4 (1 when unknown)
  NoDefault,         // unset or invalid: no value
  InvalidGivesZero,  // unset: no value; invalid: 0
};

struct SwitchInfo {
  Switch id;
  std::string_view name;
  SwitchKind kind;
  SwitchRead read;
  double default_value;  // for number and float kinds
  SwitchRule rule;
};

const SwitchInfo& switch_info(Switch s);
std::span<const SwitchInfo> switch_table();

}  // namespace orv::startup
