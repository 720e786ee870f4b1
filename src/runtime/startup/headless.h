#pragma once

// The headless run: a booted game stepped a fixed number of frames on a virtual clock, without a
// window, audio or real time, then the end-of-run reports.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/startup/launch.h"
#include "runtime/startup/options.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

// What the driver reads from and does to the booted player.
struct HeadlessGame {
  std::function<bool()> run_frame;  // one frame step; true when the game asked to exit
  std::function<double()> frame_rate;
  std::function<std::int32_t()> exit_code;
  // Applies the input steps of frame K before its frame step; null when there are none.
  std::function<void(std::uint32_t k)> feed_input;
  std::function<void(std::string_view)> write_err;
  std::function<void(std::string_view)> write_out;
  // The tick snapshot before a measured frame (nothing while SWDM_INTERP is "0"); null skips it.
  std::function<void()> tick_snapshot;
  // One benchmark drawing of the stage at the scaled size, blended between ticks at `fraction`
  // when `interpolate` is set; the picture is discarded. Null draws nothing.
  std::function<void(bool interpolate, double fraction)> draw_stage;
};

// The rate of the virtual clock: RATE when above 1, else 1 (NaN too).
double virtual_frame_rate(double rate);
// The time frame K sees, in milliseconds.
inline double virtual_frame_ms(std::uint32_t k, double rate) { return k * 1000.0 / rate; }

// "[frame] K: T ms" with T rounded to whole milliseconds.
std::string slow_frame_line(std::uint32_t k, double ms);
// "the game asked to exit (code C) at frame K".
std::string exit_request_line(std::int32_t code, std::uint32_t k);
// "ran N frames; L live objects after collecting O objects and S strings".
std::string ran_frames_line(std::uint32_t frames, std::uint64_t live, std::uint64_t objects_freed,
                            std::uint64_t strings_freed);
// "[bench] M game frames: mean X ms, p50 X, p95 X, max X" over the measured frame times.
std::string game_frames_line(std::vector<double> times);

// "K F.FFF S.SSS": the frame's step and scene-build times in milliseconds.
std::string frame_log_line(std::uint32_t k, double frame_ms, double scene_ms);

// The switches the driver acts on.
struct HeadlessSwitches {
  bool slow_frames = false;                   // SWDM_SLOW_FRAMES
  std::optional<std::uint64_t> profile_from;  // SWDM_PROFILE_FROM: the measured frame
  switches::FrameLog* frame_log = nullptr;    // SWDM_FRAME_LOG
  bool alloc_stats = false;                   // SWDM_ALLOC_STATS
  // SWDM_BENCH_DRAWS A:B: from frame A on every frame is measured and drawn B more times.
  std::optional<std::uint32_t> bench_from;
  std::uint32_t bench_draws = 0;
  bool interp = true;  // SWDM_INTERP: the benchmark drawings blend between ticks
  // SWDM_HEADLESS_GPU WxH: the frames count as drawn by the GPU renderer.
  std::optional<SwitchPair> gpu_size;
};

// "[bench] N drawings, X.XX ms per drawing".
std::string drawings_line(std::uint64_t count, double sum_ms);
// The process's values.
HeadlessSwitches headless_switches();

// With a GPU size, before the first frame: the GPU renderer in use, its texture side 16384.
void apply_headless_gpu(const HeadlessSwitches& sw);

// Runs up to FRAMES frames and returns the exit code: the game's when it asked to exit, else 0
// after the end-of-run collection and report.
int run_headless(std::uint32_t frames, const HeadlessGame& game, const HeadlessSwitches& sw = headless_switches());

// Makes FOLDER anew with mode 0700: anything already under the name (a link planted in a shared
// temporary folder, say) is an error, as is a result that is not a folder of this user.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

// The save folder of a run that was given none: "swdm-headless-PID" in the temporary folder,
// removed first when a crashed run left one behind, then created with create_private_folder;
// SWDM_SAVE_DIR becomes its "Local Store".
std::expected<std::filesystem::path, std::string> isolate_headless_saves();

// The player side of a headless game run.
struct HeadlessPlayer {
  // Boots the player from the launched game; the error is the boot's text.
  std::function<std::expected<void, std::string>(PreparedGame&)> boot;
  // The driver's view of the booted player, with the --input steps of OPTIONS; the error is a
  // bad input script's text.
  std::function<std::expected<HeadlessGame, std::string>(const StartOptions&)> make_game;
  std::function<std::string()> dump_tree;
  // The --screenshot F at the clamped scale; null takes none.
  std::function<void(const std::filesystem::path& file, double scale)> screenshot;
  std::function<HeadlessSwitches()> switches = headless_switches;
};

// The headless game run after the launch, on the calling thread: the output scale, save
// isolation, game folder, boot, frames, the --dump-tree text, the screenshot and the end-of-run
// lines. Returns the process exit code.
int run_headless_game(const StartOptions& options, PreparedGame& prepared, const HeadlessPlayer& player);

}  // namespace orv::startup
