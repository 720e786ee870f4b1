/*
 * Drives a game for a set number of frames on a computed clock and reports what it measured.
 * run_headless_game prepares the process first (output scale, save folder, Steam, settings), then
 * boots the player, gets a HeadlessGame of callbacks from it and hands that to run_headless. The
 * loop sets the clock, feeds input, steps the frame and optionally times extra drawings. The
 * settings are loaded after the save folder is chosen, and the reports come after the loop has
 * ended.
 */
#include "runtime/startup/headless.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/files/options_panel.h"
#include "runtime/files/settings.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/heap.h"
#include "runtime/object/invoke.h"
#include "runtime/object/unimplemented.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/profile.h"
#include "runtime/startup/console.h"
#include "runtime/startup/game_folder.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/run_modes.h"
#include "runtime/startup/swf_location.h"
#include "runtime/startup/switches.h"
#include "runtime/steam/connection.h"

namespace orv::startup {
namespace {

// A frame of exactly 50 ms is not reported; it has to take longer.
constexpr double kSlowFrameMs = 50.0;

double elapsed_ms(platform::MonotonicInstant from, platform::MonotonicInstant to) {
  return static_cast<double>(platform::nanoseconds_between(from, to)) / 1e6;
}

// Removes the run's save folder on every way out of the run.
class SaveFolderCleanup {
 public:
  explicit SaveFolderCleanup(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  ~SaveFolderCleanup() { remove(); }
  SaveFolderCleanup(const SaveFolderCleanup&) = delete;
  SaveFolderCleanup& operator=(const SaveFolderCleanup&) = delete;
  // May be called more than once: the folder is forgotten after the first removal, so the
  // destructor finds nothing left to do. Removal errors are dropped, because cleanup must not
  // change the outcome of the run.
  void remove() {
    if (!folder_) return;
    std::error_code ec;
    std::filesystem::remove_all(*folder_, ec);
    folder_.reset();
  }

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace

// Keeps the divisor of virtual_frame_ms at 1 or more; a NaN rate fails the comparison and takes
// the 1 as well.
double virtual_frame_rate(double rate) { return rate > 1.0 ? rate : 1.0; }

std::string slow_frame_line(std::uint32_t k, double ms) {
  return "[frame] " + std::to_string(k) + ": " + fixed_text(ms, 0) + " ms\n";
}

std::string exit_request_line(std::int32_t code, std::uint32_t k) {
  return "the game asked to exit (code " + std::to_string(code) + ") at frame " + std::to_string(k) + "\n";
}

std::string ran_frames_line(std::uint32_t frames, std::uint64_t live, std::uint64_t objects_freed,
                            std::uint64_t strings_freed) {
  return "ran " + std::to_string(frames) + " frames; " + std::to_string(live) + " live objects after collecting " +
         std::to_string(objects_freed) + " objects and " + std::to_string(strings_freed) + " strings\n";
}

std::string game_frames_line(std::vector<double> times) {
  const std::size_t m = times.size();
  if (m == 0) return {};
  double sum = 0;
  for (double t : times) sum += t;
  std::sort(times.begin(), times.end());
  // Picks an existing sample by rounding the position down, without averaging neighbours. With 10
  // sorted times, p50 is index floor(4.5) = 4 and p95 is index floor(8.55) = 8. m must not be 0
  // here, or m - 1 would wrap.
  const auto at = [&](double f) { return times[static_cast<std::size_t>(std::floor(f * static_cast<double>(m - 1)))]; };
  return "[bench] " + std::to_string(m) + " game frames: mean " + fixed_text(sum / static_cast<double>(m), 2) +
         " ms, p50 " + fixed_text(at(0.5), 2) + ", p95 " + fixed_text(at(0.95), 2) + ", max " +
         fixed_text(times[m - 1], 2) + "\n";
}

std::string frame_log_line(std::uint32_t k, double frame_ms, double scene_ms) {
  return std::to_string(k) + " " + fixed_text(frame_ms, 3) + " " + fixed_text(scene_ms, 3) + "\n";
}

// count must not be 0, as it is the divisor; run_headless leaves the line out when nothing was
// drawn.
std::string drawings_line(std::uint64_t count, double sum_ms) {
  return "[bench] " + std::to_string(count) + " drawings, " + fixed_text(sum_ms / static_cast<double>(count), 2) +
         " ms per drawing\n";
}

HeadlessSwitches headless_switches() {
  HeadlessSwitches sw;
  // bench_from stays empty without a pair, and that alone turns the benchmark off; frame 0 is a
  // valid start.
  if (const auto bench = switches::pair(Switch::BenchDraws)) {
    sw.bench_from = static_cast<std::uint32_t>(bench->first);
    sw.bench_draws = static_cast<std::uint32_t>(bench->second);
  }
  sw.interp = switches::on(Switch::Interp);
  sw.slow_frames = switches::present(Switch::SlowFrames);
  sw.profile_from = switches::optional_number(Switch::ProfileFrom);
  sw.frame_log = switches::frame_log();
  sw.alloc_stats = switches::present(Switch::AllocStats);
  sw.gpu_size = switches::pair(Switch::HeadlessGpu);
  return sw;
}

void apply_headless_gpu(const HeadlessSwitches& sw) {
  if (!sw.gpu_size) return;
  render::gpu::gpu_texture_limit.store(16384);
  render::gpu::gpu_renderer_in_use.store(true);
}

int run_headless(std::uint32_t frames, const HeadlessGame& game, const HeadlessSwitches& sw) {
  const double rate = virtual_frame_rate(game.frame_rate());
  std::vector<double> frame_times;
  std::uint64_t drawings = 0;
  double drawing_ms = 0;
  apply_headless_gpu(sw);

  for (std::uint32_t k = 0; k < frames; ++k) {
    const bool bench = sw.bench_from && k >= *sw.bench_from;
    const bool profile = sw.profile_from && *sw.profile_from == k;
    const bool measuring = bench || profile;
    // Drops what the earlier frames added to the native profile. A benchmark clears it once, at
    // its first frame, and then accumulates; the profiled frame clears it for itself.
    if ((sw.bench_from && k == *sw.bench_from) || profile) object::clear_native_profile();
    // Has to come before the frame step, so that the drawings can blend from the state before the
    // step to the state after it.
    if (measuring && sw.interp && game.tick_snapshot) game.tick_snapshot();
    // The time depends on the frame number alone, so runs at the same rate see the same clock
    // however fast the machine is. At rate 30, frame 3 sees 100 ms.
    builtins::set_frame_clock(virtual_frame_ms(k, rate));
    if (game.feed_input) game.feed_input(k);

    // The timing starts after the input was fed, so a screenshot or call made by an input step is
    // not counted as frame time.
    const platform::MonotonicInstant start = platform::monotonic_now();
    const bool exit_asked = game.run_frame();
    const double ms = elapsed_ms(start, platform::monotonic_now());

    if (sw.slow_frames && ms > kSlowFrameMs) game.write_err(slow_frame_line(k, ms));
    memory_report(k);
    if (measuring) frame_times.push_back(ms);
    if (sw.frame_log != nullptr) sw.frame_log->write(frame_log_line(k, ms, 0));
    if (measuring && sw.bench_draws > 0 && game.draw_stage) {
      for (std::uint32_t d = 1; d <= sw.bench_draws; ++d) {
        const platform::MonotonicInstant from = platform::monotonic_now();
        // Spreads the drawings evenly over one tick and ends on the finished state: 4 drawings use
        // 0.25, 0.5, 0.75 and 1.
        const double fraction = std::min(static_cast<double>(d) / sw.bench_draws, 1.0);
        game.draw_stage(sw.interp, sw.interp ? fraction : 1.0);
        drawing_ms += std::max(elapsed_ms(from, platform::monotonic_now()), 0.0);
        ++drawings;
      }
    }
    // Tested after the frame's own measurements and drawings, so the last frame is still logged.
    // Returning here skips the benchmark summary, the final collection and the "ran" line.
    if (exit_asked) {
      const std::int32_t code = game.exit_code();
      game.write_err(exit_request_line(code, k));
      return code;
    }
  }

  if (drawings != 0) game.write_err(drawings_line(drawings, drawing_ms));
  if (!frame_times.empty()) game.write_err(game_frames_line(std::move(frame_times)));
  memory::SweepCounts freed;
  // The sweep is finished before the heap is counted below, so the live figure leaves out what
  // this collection freed.
  if (memory::collect()) freed = memory::finish_sweep(true);
  if (sw.alloc_stats) game.write_err(memory::region_stats_line(memory::region_stats()));
  game.write_err(ran_frames_line(frames, object::heap().objects.size(), freed.objects_freed, freed.strings_freed));
  return 0;
}

std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  // Takes the error number as an argument, so errno is read at the failed call, before building
  // the text can change it.
  const auto failed = [&](int error) {
    return std::unexpected("could not create the headless save folder " +
                           path_error_text(folder, std::error_code(error, std::generic_category())));
  };
  // A name that already exists, a link included, is refused rather than followed.
  if (::mkdir(folder.c_str(), 0700) != 0) return failed(errno);
  struct stat st {};
  // lstat examines the name itself and not what a link points to, so a link swapped in after mkdir
  // fails the folder test below.
  if (::lstat(folder.c_str(), &st) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  if (st.st_uid != ::geteuid()) return failed(EPERM);
  return {};
}

std::expected<std::filesystem::path, std::string> isolate_headless_saves() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected("no temporary folder for the headless saves: " + ec.message());
  std::filesystem::path folder = temp / ("swdm-headless-" + std::to_string(platform::process_id()));
  // The name comes from the process id, so a crashed run may have left saves under it (a link is
  // removed, not followed).
  std::filesystem::remove_all(folder, ec);
  if (auto created = create_private_folder(folder); !created) return std::unexpected(created.error());
  const std::string local_store = (folder / "Local Store").string();
  // The last argument 1 replaces an existing value. The "Local Store" folder is only named here;
  // the folder above it is the one that was created.
  if (::setenv("SWDM_SAVE_DIR", local_store.c_str(), 1) != 0) {
    return std::unexpected(std::string("could not set SWDM_SAVE_DIR: ") + std::generic_category().message(errno));
  }
  return folder;
}

int run_headless_game(const StartOptions& options, PreparedGame& prepared, const HeadlessPlayer& player) {
  const double scale = game_scale(options.scale);
  render::set_output_scale(options.exact_scale, scale);
  phase_mark("set_output");
  std::optional<std::filesystem::path> run_folder;
  // A save folder given by the environment is used as it stands. run_folder then stays empty, so
  // the cleanup leaves the user's saves alone.
  if (std::getenv("SWDM_SAVE_DIR") == nullptr) {
    auto isolated = isolate_headless_saves();
    if (!isolated) {
      error_line(isolated.error());
      return 1;
    }
    run_folder = std::move(*isolated);
  }
  // Stands before the boot so that the error returns below also remove the folder.
  SaveFolderCleanup cleanup(run_folder);

  const std::filesystem::path folder = folder_of_swf(prepared.swf_path);
  steam::configure_steam(folder, true);
  files::install_options_panel();
  set_game_folder(folder);
  phase_mark("proton import");
  files::load_settings();
  phase_mark("settings");

  if (auto booted = player.boot(prepared); !booted) {
    error_line(booted.error());
    return 1;
  }
  // The input script is parsed inside this call, so a bad script shows up after the boot, as exit
  // code 2 where a failed launch step gives 1.
  auto game = player.make_game(options);
  if (!game) {
    error_line(game.error());
    return 2;
  }
  const int code = run_headless(options.frames, *game, player.switches());
  // Removes the saves before the tree dump and the screenshot, instead of waiting for the end of
  // the scope.
  cleanup.remove();

  if (options.dump_tree) platform::write_stdout(player.dump_tree());
  if (options.screenshot) {
    if (player.screenshot) player.screenshot(*options.screenshot, scale);
    object::report_native_profile();
  } else {
    object::report_native_profile();
    // The render totals are printed for runs without a screenshot; the native profile is reported
    // in both cases.
    if (switches::present(Switch::RenderStats)) {
      platform::write_stderr("render totals over the run (main thread):\n");
      render::print_render_profile(1);
    }
  }
  if (const std::size_t n = object::unimplemented_count(); n != 0) {
    platform::write_stderr(std::to_string(n) + " unimplemented API(s) were used\n");
  }
  // The unimplemented count is information and does not alter the exit code.
  return code;
}

}  // namespace orv::startup
