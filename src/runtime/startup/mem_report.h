#pragma once

// The memory diagnostics under SWDM_MEM_STATS: resident size at named start-up phases, and every
// N game frames a forced collection followed by a census of the live heap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::object {
struct AsObject;
}

namespace orv::startup {

// The resident size in MiB from the text of /proc/self/statm: its second field (resident
// pages, an optional "+" then digits) times 4096, over 1 MiB; 0 when the text does not have it.
std::uint64_t resident_mib_from_statm(std::string_view statm);
// The same read from the running process; 0 when the file cannot be read.
std::uint64_t resident_mib();

// "[mem] TEXT: rss N MiB" on the standard error stream when SWDM_MEM_STATS is on.
void phase_mark(std::string_view text);

// What the census learns of one live bitmap.
struct BitmapFigures {
  std::uint64_t pixels = 0;       // its own pixel vector's length; 0 while not materialised
  std::uint64_t copy_pixels = 0;  // the high-resolution copy's
  bool has_copy = false;
  std::uint32_t copy_width = 0, copy_height = 0;
  std::uint32_t width = 0, height = 0;
  bool disposed = false;
  bool has_log = false;
  std::uint64_t log_length = 0;  // recorded operations
  std::uint64_t turns = 0;
};

// The renderers' and the drawing API's cache figures, in bytes.
struct CacheFigures {
  std::uint64_t decoded_library_bitmaps = 0;
  std::uint64_t decoded_library_bytes = 0;
  std::uint64_t smaller_copy_bytes = 0;
  std::uint64_t filter_memo_bytes = 0;
  std::uint64_t spare_plane_bytes = 0;
  std::uint64_t scratch_bytes = 0;
};

// What later subsystems tell the census; unset entries count as nothing.
struct MemReportHooks {
  // Fills the figures when the host object's native data is a bitmap.
  bool (*bitmap_figures)(const object::AsObject* o, BitmapFigures* out) = nullptr;
  // Each figure read under its owner's lock.
  CacheFigures (*cache_figures)() = nullptr;
  // The global counter of bitmap bytes.
  std::uint64_t (*counted_bitmap_bytes)() = nullptr;
};
MemReportHooks& mem_report_hooks();

// The renderer's cache figures: the spare planes, the scratch pool and the library bitmaps'
// smaller copies.
CacheFigures render_cache_figures();
// Makes render_cache_figures the census's cache figures.
void install_render_cache_figures();

struct LogEntry {
  std::uint64_t length = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// One report's figures; the lists are sorted and cut as the lines show them.
struct MemoryCensus {
  std::uint32_t frame = 0;
  std::uint64_t rss_mib = 0;
  std::uint64_t live_objects = 0;
  std::uint64_t objects_freed = 0;
  std::uint64_t strings_freed = 0;
  double gc_ms = 0;
  std::uint64_t live_strings = 0;
  std::uint64_t interned = 0;
  std::uint64_t elements = 0;
  std::uint64_t dynamic = 0;
  std::uint64_t listeners = 0;
  std::uint64_t bitmap_pixels = 0;
  std::uint64_t copy_pixels = 0;
  std::uint64_t counted_bitmap_bytes = 0;
  std::uint64_t logged_ops = 0;
  std::uint64_t turns = 0;
  std::vector<LogEntry> longest_logs;         // at most 4, longest first
  std::vector<std::uint64_t> longest_arrays;  // at most 6, longest first
  std::vector<BitmapFigures> bitmaps;         // every bitmap, most pixels first
  CacheFigures caches;
  std::vector<std::pair<std::string, std::uint64_t>> classes;  // at most 24, most instances first
};

// Counts the objects (the Collector's live list) into CENSUS: classes, elements, dynamic
// properties, listeners and bitmaps.
void census_objects(const std::vector<object::AsObject*>& objects, MemoryCensus& census);

// The five "[mem]" lines of a report.
std::string memory_report_text(const MemoryCensus& census);

// Every N frames from frame 0 (SWDM_MEM_STATS=N): a full collection, its sweep waited for, then
// the census on the standard error stream. Called once per game frame on the game thread.
void memory_report(std::uint32_t frame);

}  // namespace orv::startup
