/*
 * Prints memory figures to standard error: one line per startup phase, and a fuller report every
 * so many frames, both off when the MemStats switch is 0. A report runs a collection, walks the
 * heap into a census, adds figures from optional hooks and formats five lines of text. The census
 * step sorts and trims its lists, and the line builders rely on that order. Counting and
 * formatting are kept apart, so the report text depends on nothing but the census it is given.
 */
#include "runtime/startup/mem_report.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "platform/console.h"
#include "runtime/flash/events.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"
#include "runtime/window/clock.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

// How many entries a report keeps of each list; the totals still cover everything counted.
constexpr std::size_t kLogsKept = 4;
constexpr std::size_t kArraysKept = 6;
constexpr std::size_t kGroupsKept = 14;
constexpr std::size_t kBitmapsListed = 16;
constexpr std::size_t kClassesKept = 24;

// Counts 4 bytes a pixel: 1024 by 1024 pixels give 4.0.
double pixel_mib(std::uint64_t pixels) { return static_cast<double>(pixels) * 4.0 / 1048576.0; }
double byte_mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

template <typename T, typename F>
std::string bracket_list(const std::vector<T>& items, F format) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += format(items[i]);
  }
  return out + "]";
}

// "flash.display::Sprite" becomes "Sprite"; a name without "::" stays whole.
std::string short_class_name(std::string_view qualified) {
  const std::size_t at = qualified.rfind("::");
  return std::string(at == std::string_view::npos ? qualified : qualified.substr(at + 2));
}

// Log entries print as (length, width, height), in the order the census left them. The counted
// bytes come from a hook and stand beside the pixel sums as a separate figure.
std::string first_line(const MemoryCensus& c) {
  const std::string logs = bracket_list(c.longest_logs, [](const LogEntry& e) {
    return swf::concat("(", e.length, ", ", e.width, ", ", e.height, ")");
  });
  const std::string arrays = bracket_list(c.longest_arrays, [](std::uint64_t n) { return std::to_string(n); });
  return swf::concat("[mem] frame ", c.frame, " (rss ", c.rss_mib, " MiB): ", c.live_objects,
                     " objects (gc freed ", c.objects_freed, ", ", c.strings_freed, " strings in ",
                     fixed_text(c.gc_ms, 1), " ms), ", c.live_strings, " strings (", c.interned, " interned), ",
                     c.elements, " elements, ", c.dynamic, " dynamic, ", c.listeners, " listeners; ",
                     static_cast<std::uint64_t>(c.bitmaps.size()), " bitmaps ", fixed_text(pixel_mib(c.bitmap_pixels), 0),
                     " MiB + ", fixed_text(pixel_mib(c.copy_pixels), 0), " MiB copies (",
                     fixed_text(byte_mib(c.counted_bitmap_bytes), 0), " MiB counted), ", c.logged_ops,
                     " logged ops ", logs, ", ", c.turns, " turns; longest arrays ", arrays, "\n");
}

std::uint64_t total_pixels(const BitmapFigures& b) { return b.pixels + b.copy_pixels; }

// Adds up bitmaps alike in size, in having a copy and in a mark that is set when disposed or
// logged; the two causes are not told apart. Four plain 512x512 bitmaps print as "4x 512x512 =
// 4M".
std::string groups_line(const std::vector<BitmapFigures>& bitmaps) {
  using Key = std::tuple<std::uint32_t, std::uint32_t, bool, bool>;
  struct Group {
    Key key;
    std::uint64_t count = 0;
    std::uint64_t pixels = 0;
  };
  std::map<Key, Group> by_key;
  for (const BitmapFigures& b : bitmaps) {
    const Key key{b.width, b.height, b.has_copy, b.disposed || b.has_log};
    Group& g = by_key[key];
    g.key = key;
    g.count += 1;
    g.pixels += total_pixels(b);
  }
  std::vector<Group> groups;
  for (const auto& [key, g] : by_key) groups.push_back(g);
  // The map hands groups over in key order and a stable sort keeps it between equal sums, so the
  // same bitmaps print the same way.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.pixels > b.pixels; });
  if (groups.size() > kGroupsKept) groups.resize(kGroupsKept);
  std::string out = "[mem]   bitmap groups: ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& [w, h, copy, marked] = groups[i].key;
    if (i != 0) out += ", ";
    out += swf::concat(groups[i].count, "x ", w, "x", h, copy ? " hi" : "", marked ? " disp/log" : "", " = ",
                       fixed_text(pixel_mib(groups[i].pixels), 0), "M");
  }
  return out + "\n";
}

std::string caches_line(const CacheFigures& c) {
  return swf::concat("[mem]   caches: ", c.decoded_library_bitmaps, " decoded library bitmaps ",
                     fixed_text(byte_mib(c.decoded_library_bytes), 0), " MiB, their smaller copies ",
                     fixed_text(byte_mib(c.smaller_copy_bytes), 0), " MiB, filter memo ",
                     fixed_text(byte_mib(c.filter_memo_bytes), 0), " MiB, spare planes ",
                     fixed_text(byte_mib(c.spare_plane_bytes), 0), " MiB, scratch ",
                     fixed_text(byte_mib(c.scratch_bytes), 0), " MiB\n");
}

// Takes the front of the list, so it needs the bitmaps already sorted largest first.
std::string biggest_line(const std::vector<BitmapFigures>& bitmaps) {
  std::string out = "[mem]   biggest bitmaps: ";
  const std::size_t n = std::min(bitmaps.size(), kBitmapsListed);
  for (std::size_t i = 0; i < n; ++i) {
    const BitmapFigures& b = bitmaps[i];
    if (i != 0) out += ", ";
    out += swf::concat(fixed_text(pixel_mib(total_pixels(b)), 1), "M ", b.width, "x", b.height);
    if (b.has_copy) out += swf::concat(" hi ", b.copy_width, "x", b.copy_height);
    if (b.disposed) out += " disposed";
    if (b.has_log) out += " log";
  }
  return out + "\n";
}

std::string classes_line(const std::vector<std::pair<std::string, std::uint64_t>>& classes) {
  std::string out = "[mem]   ";
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i != 0) out += ", ";
    out += swf::concat(short_class_name(classes[i].first), " ", classes[i].second);
  }
  return out + "\n";
}

}  // namespace

// Takes the second blank-separated field, the resident pages: "2500 1200 300" gives 1200 / 256 =
// 4, rounded down. Too few fields or a bad number give 0.
std::uint64_t resident_mib_from_statm(std::string_view statm) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  std::size_t at = statm.find_first_not_of(kBlanks);
  for (int field = 0; at != std::string_view::npos; ++field) {
    // A last word with no blank after it ends with the text; the search for the next word then
    // finds none and the loop stops.
    const std::size_t end = std::min(statm.find_first_of(kBlanks, at), statm.size());
    if (field == 1) {
      auto pages = parse_u64(statm.substr(at, end - at));
      // 4096-byte pages, in MiB; pages / 256 without the multiplication that could wrap.
      return pages ? *pages / 256 : 0;
    }
    at = statm.find_first_not_of(kBlanks, end);
  }
  return 0;
}

// Gives 0 where the file cannot be opened, so a report goes on without the figure.
std::uint64_t resident_mib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  char buf[256];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return resident_mib_from_statm(std::string_view(buf, n));
}

// Tests the switch first, so a run without memory figures does not read the file.
void phase_mark(std::string_view text) {
  if (switches::number(Switch::MemStats) == 0) return;
  platform::write_stderr(swf::concat("[mem] ", text, ": rss ", resident_mib(), " MiB\n"));
}

// One set for the process, handed out by reference so it can be filled in; the code here tests
// each hook for null and goes without its figures.
MemReportHooks& mem_report_hooks() {
  static MemReportHooks hooks;
  return hooks;
}

// Adds to the totals and the bitmap list, so census should come in fresh; the lists of logs,
// arrays and classes are replaced. The object pointers must not be null.
void census_objects(const std::vector<object::AsObject*>& objects, MemoryCensus& census) {
  const MemReportHooks& hooks = mem_report_hooks();
  absl::flat_hash_map<const object::AsClass*, std::uint64_t> per_class;
  std::vector<std::uint64_t> array_lengths;
  std::vector<LogEntry> logs;
  for (const object::AsObject* o : objects) {
    per_class[o->cls] += 1;
    if (o->dynamic != nullptr) census.dynamic += o->dynamic->size();
    switch (o->kind) {
      case object::ObjectKind::kArray:
        census.elements += o->payload.array.length;
        array_lengths.push_back(o->payload.array.length);
        break;
      case object::ObjectKind::kVector:
        census.elements += o->payload.vector.elements.length;
        break;
      case object::ObjectKind::kHost: {
        BitmapFigures b;
        // The hook decides whether a host object is a bitmap. One that is goes no further, so
        // listeners are counted for the other host objects alone.
        if (hooks.bitmap_figures != nullptr && hooks.bitmap_figures(o, &b)) {
          census.bitmap_pixels += b.pixels;
          census.copy_pixels += b.copy_pixels;
          census.turns += b.turns;
          if (b.has_log) {
            census.logged_ops += b.log_length;
            logs.push_back(LogEntry{b.log_length, b.width, b.height});
          }
          census.bitmaps.push_back(b);
        } else if (const auto* d = o->payload.host.get<flash::DispatcherData>()) {
          census.listeners += d->listeners.size();
        }
        break;
      }
      default:
        break;
    }
  }

  // Width and height settle equal lengths, so the cut to four does not depend on heap order.
  std::sort(logs.begin(), logs.end(), [](const LogEntry& a, const LogEntry& b) {
    return std::tie(a.length, a.width, a.height) > std::tie(b.length, b.width, b.height);
  });
  if (logs.size() > kLogsKept) logs.resize(kLogsKept);
  census.longest_logs = std::move(logs);
  // The middle of a partial_sort must lie within the range, so fewer than six arrays lower the
  // count. Of 5, 90, 12 all three stay, as 90, 12, 5.
  const std::size_t kept = std::min(array_lengths.size(), kArraysKept);
  std::partial_sort(array_lengths.begin(), array_lengths.begin() + static_cast<std::ptrdiff_t>(kept),
                    array_lengths.end(), std::greater<>());
  array_lengths.resize(kept);
  census.longest_arrays = std::move(array_lengths);
  // Sorted but not cut: the report's bitmap count and the groups line need every bitmap.
  std::stable_sort(census.bitmaps.begin(), census.bitmaps.end(), [](const BitmapFigures& a, const BitmapFigures& b) {
    return total_pixels(a) > total_pixels(b);
  });

  // Tallied by name: two classes may share a qualified name.
  absl::flat_hash_map<std::string, std::uint64_t> per_name;
  for (const auto& [cls, n] : per_class) per_name[cls != nullptr ? cls->qualified_name : "(no class)"] += n;
  std::vector<std::pair<std::string, std::uint64_t>> classes(per_name.begin(), per_name.end());
  // The hash map has no fixed order, so equal counts go by name before the cut.
  std::sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (classes.size() > kClassesKept) classes.resize(kClassesKept);
  census.classes = std::move(classes);
}

std::string memory_report_text(const MemoryCensus& census) {
  return first_line(census) + groups_line(census.bitmaps) + caches_line(census.caches) +
         biggest_line(census.bitmaps) + classes_line(census.classes);
}

void memory_report(std::uint32_t frame) {
  // Zero is tested first, or the remainder would divide by zero. With 60, frames 0, 60 and 120
  // report.
  const std::uint64_t every = switches::number(Switch::MemStats);
  if (every == 0 || frame % every != 0) return;

  MemoryCensus census;
  census.frame = frame;
  // The ticks enclose the collection and the sweep alone; both come before the walk, so the census
  // sees the heap as they left it.
  const std::uint64_t before = window::now_ticks();
  (void)memory::collect();  // refused only inside ActionScript, where no report is made
  const memory::SweepCounts freed = memory::finish_sweep(true);
  const std::uint64_t after = window::now_ticks();
  census.objects_freed = freed.objects_freed;
  census.strings_freed = freed.strings_freed;
  const double ticks_per_us = window::ticks_per_us();
  // A clock that did not advance or has no rate gives 0, which also keeps the unsigned difference
  // from wrapping. 24000 ticks at 10 a microsecond are 2.4 ms.
  census.gc_ms = after > before && ticks_per_us > 0 ? static_cast<double>(after - before) / ticks_per_us / 1000.0 : 0.0;

  const object::Heap& heap = object::heap();
  census_objects(heap.objects, census);
  census.live_objects = heap.objects.size();
  census.live_strings = heap.strings.size();
  census.interned = object::atom_count();
  const MemReportHooks& hooks = mem_report_hooks();
  if (hooks.counted_bitmap_bytes != nullptr) census.counted_bitmap_bytes = hooks.counted_bitmap_bytes();
  census.rss_mib = resident_mib();
  if (hooks.cache_figures != nullptr) census.caches = hooks.cache_figures();
  platform::write_stderr(memory_report_text(census));
}

}  // namespace orv::startup
