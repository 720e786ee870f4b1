/*
 * Remembers filtered layer pixels, so that a layer with the same input pixels and filters need not
 * be filtered again. filter_layer_memo writes the filters as text, hashes the text with the
 * unfiltered pixels and looks the key up; a miss filters in place and may store a copy. One
 * process-wide cache sits behind a mutex that is held for lookup and storing but not for hashing
 * or filtering, so threads can filter side by side. Entries leave in two ways: store evicts the
 * least recently used to stay within a byte budget, and the frame advance drops those long unused.
 */
#include "runtime/render/filter_cache.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/render/filters.h"
#include "runtime/startup/switch_table.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace {

// Sizes are in pixels, the budget in bytes. The largest layer stored takes 6291456 * 4 = 25165824
// bytes, a quarter of the budget, so a single entry always fits once enough others are evicted.
constexpr std::uint64_t kMinPixels = 4096;
constexpr std::uint64_t kMaxPixels = 6291456;
constexpr std::uint64_t kBudget = 100663296;
constexpr std::uint64_t kMaxAge = 3;
constexpr std::uint64_t kSeedA = 0x243f6a8885a308d3ull, kSeedB = 0x13198a2e03707344ull;
constexpr std::uint64_t kMulA = 0x9e3779b97f4a7c15ull, kMulB = 0xc2b2ae3d27d4eb4full;
constexpr std::uint64_t kKeyLanes = 8;

// Writes the shortest digits that read back as the same value, so two different finite numbers
// never share a text and thus a key. 1 gives "1.0", 1e16 gives "1e16" and 0.00005 gives "5e-5":
// the exponent loses its plus sign and leading zeros.
template <class T>
void put_number(T v, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const T mag = std::fabs(v);
  if (mag >= T(1e16) || (mag < T(1e-4) && mag != 0)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    out += s.substr(0, e);
    out += 'e';
    std::string_view exp = s.substr(e + 1);
    if (exp.front() == '-') {
      out += '-';
      exp.remove_prefix(1);
    } else if (exp.front() == '+') {
      exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += exp;
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out += s;
  if (s.find('.') == std::string_view::npos) out += ".0";
}

void put_field(std::string& out, const char* name, bool first) {
  if (!first) out += ", ";
  out += name;
  out += ": ";
}

void put_u(std::string& out, const char* name, std::uint64_t v, bool first = false) {
  put_field(out, name, first);
  out += std::to_string(v);
}

void put_d(std::string& out, const char* name, double v, bool first = false) {
  put_field(out, name, first);
  put_number(v, out);
}

void put_b(std::string& out, const char* name, bool v) {
  put_field(out, name, false);
  out += v ? "true" : "false";
}

// The stored pixels are shared, so that a hit reads them after the lock is let go while a
// later store may drop the entry; `len` repeats their count, so that a lookup reads no stored
// vector.
struct Entry {
  StoredFilterResult pixels;
  FilterKey key;
  std::uint64_t len = 0;
  std::uint64_t last_used = 0;
};

struct FilterCache {
  std::mutex lock;
  std::vector<Entry> entries;
  std::uint64_t frame = 0;
  std::uint64_t total = 0;
};

FilterCache& cache() {
  static FilterCache c;
  return c;
}

std::uint64_t rotl(std::uint64_t v, int n) { return v << n | v >> (64 - n); }

// The bytes are subtracted before the entry is overwritten. The last entry then fills the gap,
// which changes the order, but eviction goes by last_used and not by position. The caller holds
// the lock.
void remove_at(FilterCache& c, std::size_t i) {
  c.total -= 4 * c.entries[i].pixels->size();
  if (i + 1 != c.entries.size()) c.entries[i] = std::move(c.entries.back());
  c.entries.pop_back();
}

// Makes room first, then adds; the caller holds the lock. It does not search for the key, so two
// threads that miss on the same layer together each add an entry.
void store(FilterCache& c, StoredFilterResult pixels, const FilterKey& key) {
  const std::uint64_t bytes = pixels->size() * 4;
  while (c.total + bytes > kBudget && !c.entries.empty()) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < c.entries.size(); ++i)
      if (c.entries[i].last_used < c.entries[oldest].last_used) oldest = i;
    remove_at(c, oldest);
  }
  c.total += bytes;
  c.entries.push_back({std::move(pixels), key, bytes / 4, c.frame});
}

std::atomic<bool> g_bypassed{false};

// The flag guards no other data, so relaxed order is enough.
bool cache_disabled() {
  return startup::switches::present(startup::Switch::NoFilterCache) || g_bypassed.load(std::memory_order_relaxed);
}

}  // namespace

// This text is part of the cache key: a filter field that changes the pixels must be written here,
// or layers that differ only in it would share one result. A blur reads "Blur { bx: 4.0, by: 4.0,
// q: 1 }". The case numbers are positions in the variant and must follow its order.
void render_filter_text(const drawing::RenderFilter& f, std::string& out) {
  switch (f.index()) {
    case 0: {
      const auto& b = std::get<0>(f);
      out += "Blur { ";
      put_d(out, "bx", b.bx, true);
      put_d(out, "by", b.by);
      put_u(out, "q", b.q);
      break;
    }
    case 1: {
      const auto& s = std::get<1>(f);
      out += "Shadow { ";
      put_u(out, "color", s.color, true);
      put_d(out, "bx", s.bx);
      put_d(out, "by", s.by);
      put_d(out, "strength", s.strength);
      put_u(out, "q", s.q);
      put_b(out, "inner", s.inner);
      put_b(out, "knockout", s.knockout);
      put_b(out, "composite", s.composite);
      put_d(out, "dx", s.dx);
      put_d(out, "dy", s.dy);
      break;
    }
    case 2: {
      const auto& b = std::get<2>(f);
      out += "Bevel { ";
      put_u(out, "hi", b.hi, true);
      put_u(out, "sh", b.sh);
      put_d(out, "bx", b.bx);
      put_d(out, "by", b.by);
      put_d(out, "strength", b.strength);
      put_u(out, "q", b.q);
      put_u(out, "kind", b.kind);
      put_b(out, "knockout", b.knockout);
      put_d(out, "dx", b.dx);
      put_d(out, "dy", b.dy);
      break;
    }
    default: {
      const auto& m = std::get<3>(f);
      out += "Matrix([";
      for (std::size_t i = 0; i < m.m.size(); ++i) {
        if (i) out += ", ";
        put_number(m.m[i], out);
      }
      out += "])";
      // Returns early because the matrix text has already closed its own brackets.
      return;
    }
  }
  out += " }";
}

void render_filter_ref_text(const drawing::RenderFilter* f, std::string& out) {
  if (f) render_filter_text(*f, out);
}

// The list keeps its order in the text, so the same filters in another order get another key.
void filter_list_text(std::span<const drawing::RenderFilter> list, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    render_filter_text(list[i], out);
  }
  out += ']';
}

// Word k of the pixels (two pixels, the first in the low half) goes to lane k mod 8, so the
// eight chains run side by side instead of one after another; a last partial round takes zero
// words in its empty places (len, in the seed, tells them apart). The lanes are then folded in
// order into A with A's multiplier and into B with B's, before the odd pixel and the text.
FilterKey filter_cache_key(const std::uint32_t* pixels, std::uint64_t len, std::uint64_t w, std::string_view text) {
  // The width is in the seed because the pixel count alone cannot tell shapes apart: 64 x 100 and
  // 100 x 64 both have 6400 pixels. The height follows from the two.
  std::uint64_t a = (len << 32 | w) ^ kSeedA, b = len ^ kSeedB;
  std::uint64_t lane[kKeyLanes];
  for (std::uint64_t j = 0; j < kKeyLanes; ++j) lane[j] = a + j * kMulB;
  // With len = 37 there are 18 words: 16 go through the full round, 2 through the partial one, and
  // pixel 36 is mixed in alone after the lanes are folded.
  const std::uint64_t words = len / 2, full = words - words % kKeyLanes;
  {
    // Named locals, one per lane, keep the chains in registers as scalar multiplies.
    std::uint64_t l0 = lane[0], l1 = lane[1], l2 = lane[2], l3 = lane[3], l4 = lane[4], l5 = lane[5], l6 = lane[6],
                  l7 = lane[7];
    const auto step = [](std::uint64_t l, const std::uint32_t* p) {
      std::uint64_t v;
      // Copied with memcpy because the pixels need only be aligned to 4 bytes.
      std::memcpy(&v, p, 8);
      // A multiply carries changes only towards the high bits; the rotation brings them down again
      // for the next step.
      return rotl((l ^ v) * kMulA, 29);
    };
    const std::uint32_t* p = pixels;
    for (std::uint64_t k = 0; k < full; k += kKeyLanes, p += 2 * kKeyLanes) {
      l0 = step(l0, p), l1 = step(l1, p + 2), l2 = step(l2, p + 4), l3 = step(l3, p + 6);
      l4 = step(l4, p + 8), l5 = step(l5, p + 10), l6 = step(l6, p + 12), l7 = step(l7, p + 14);
    }
    lane[0] = l0, lane[1] = l1, lane[2] = l2, lane[3] = l3, lane[4] = l4, lane[5] = l5, lane[6] = l6, lane[7] = l7;
  }
  if (full < words) {
    std::uint32_t rest[2 * kKeyLanes] = {};
    std::memcpy(rest, pixels + 2 * full, (words - full) * 8);
    for (std::uint64_t j = 0; j < kKeyLanes; ++j) {
      // The first pixel goes in the low half, matching what the 8-byte copy in step reads on a
      // little-endian processor.
      const std::uint64_t v = std::uint64_t{rest[2 * j]} | std::uint64_t{rest[2 * j + 1]} << 32;
      lane[j] = rotl((lane[j] ^ v) * kMulA, 29);
    }
  }
  for (std::uint64_t j = 0; j < kKeyLanes; ++j) {
    a = rotl((a ^ lane[j]) * kMulA, 29);
    // B takes the lanes rotated and with another multiplier, so that the two halves of the key do
    // not follow the same chain.
    b = rotl((b ^ rotl(lane[j], 17)) * kMulB, 29);
  }
  if (len & 1) {
    const std::uint64_t p = pixels[len - 1];
    a = rotl((a ^ p) * kMulA, 29);
    b = rotl((b ^ p) * kMulB, 29);
  }
  for (const char ch : text) {
    // Going through unsigned char makes the key independent of whether char is signed.
    const std::uint64_t c = static_cast<unsigned char>(ch);
    a = rotl((a ^ c) * kMulA, 29);
    b = rotl((b ^ c ^ 0xFF) * kMulB, 29);
  }
  return {a ^ (a >> 31), b ^ (b >> 33)};
}

// A null result means the pixels now hold the filtered layer, or that the list was empty; a
// non-null result means they were left unfiltered and the caller must use the returned ones.
StoredFilterResult filter_layer_memo(std::span<const drawing::RenderFilter> filters, std::uint32_t* pixels,
                                     std::uint32_t w, std::uint32_t h, std::uint64_t whole) {
  if (filters.empty()) return nullptr;
  const std::uint64_t len = std::uint64_t{w} * h;
  // A 64 x 16 band has 1024 pixels, below the minimum, but as a piece of a 64 x 128 layer it
  // counts as 8192 and goes through the cache. Zero for `whole` means the plane is the whole
  // layer.
  const std::uint64_t size = whole != 0 ? whole : len;
  if (size < kMinPixels || cache_disabled()) {
    for (const auto& f : filters) apply_filter(f, pixels, w, h);
    return nullptr;
  }
  // Each thread keeps its text buffer, so that a frame's lookups allocate nothing.
  thread_local std::string text;
  text.clear();
  filter_list_text(filters, text);
  // Must come before any filter runs, because the filters overwrite the pixels the key describes.
  const FilterKey key = filter_cache_key(pixels, len, w, text);
  FilterCache& c = cache();
  StoredFilterResult hit;
  {
    std::lock_guard guard(c.lock);
    for (Entry& e : c.entries) {
      // Only the key and the length are compared; the entry keeps no copy of the unfiltered input.
      if (e.key == key && e.len == len) {
        // Renews the entry's age, which both the eviction and the frame advance go by.
        e.last_used = c.frame;
        hit = e.pixels;
        break;
      }
    }
  }
  if (hit != nullptr) return hit;
  for (const auto& f : filters) apply_filter(f, pixels, w, h);
  // Larger layers are filtered but not stored. The larger of both counts is tested, so neither the
  // whole layer nor the plane may exceed the limit.
  if (std::max(size, len) > kMaxPixels) return nullptr;
  // The copy is made before the lock is taken, so other threads do not wait for it.
  auto stored = std::make_shared<const std::vector<std::uint32_t>>(pixels, pixels + len);
  std::lock_guard guard(c.lock);
  store(c, std::move(stored), key);
  return nullptr;
}

// For callers that need the result in their own plane: a hit is copied over the pixels, while a
// miss has already filtered them there.
void apply_filters_memo(std::span<const drawing::RenderFilter> filters, std::uint32_t* pixels, std::uint32_t w,
                        std::uint32_t h, std::uint64_t whole) {
  const StoredFilterResult hit = filter_layer_memo(filters, pixels, w, h, whole);
  if (hit != nullptr) std::memcpy(pixels, hit->data(), hit->size() * 4);
}

// Moves the clock on by one frame, then packs the surviving entries to the front in their old
// order and recounts the total from them.
void advance_filter_cache_frame() {
  FilterCache& c = cache();
  std::lock_guard guard(c.lock);
  c.frame += 1;
  std::size_t kept = 0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    // An entry last used in frame 10 lasts through frame 13 and is dropped when the count reaches
    // 14, since 14 - 10 = 4 exceeds 3.
    if (c.frame - c.entries[i].last_used > kMaxAge) continue;
    if (kept != i) c.entries[kept] = std::move(c.entries[i]);
    total += 4 * c.entries[kept].pixels->size();
    ++kept;
  }
  c.entries.resize(kept);
  c.total = total;
}

// Counts stored pixel bytes only, not the entries' own size.
std::uint64_t filter_cache_bytes() {
  FilterCache& c = cache();
  std::lock_guard guard(c.lock);
  return c.total;
}

// A copy taken under the lock, without the pixels, so reading it neither renews an entry nor keeps
// its pixels alive.
std::vector<FilterCacheEntryInfo> filter_cache_entries() {
  FilterCache& c = cache();
  std::lock_guard guard(c.lock);
  std::vector<FilterCacheEntryInfo> out;
  for (const Entry& e : c.entries) out.push_back({e.len, e.last_used, e.key});
  return out;
}

std::uint64_t filter_cache_frame() {
  FilterCache& c = cache();
  std::lock_guard guard(c.lock);
  return c.frame;
}

// Results already handed out stay readable, since their holders share them. The bypass flag keeps
// its value.
void reset_filter_cache() {
  FilterCache& c = cache();
  std::lock_guard guard(c.lock);
  c.entries.clear();
  c.frame = 0;
  c.total = 0;
}

// Bypassing stops lookups and stores but leaves the entries in place; they still age with each
// frame advance.
void set_filter_cache_bypassed(bool on) { g_bypassed.store(on, std::memory_order_relaxed); }

}  // namespace orv::render
