#include "runtime/drawing/library_pixels.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "runtime/drawing/bitmap_decode.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/timeline_setup.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/unimplemented.h"
#include "runtime/render/fatal.h"

namespace orv::drawing {

namespace {

using Pixels = std::vector<std::uint32_t>;

// The renderers' shared copies, by id in pages of 256. Entries are only ever added (under the
// lock) and published with a release store, so a lookup needs no lock: two acquire loads. A
// returned entry stays valid until exit; those of an earlier library stay allocated when the
// pages are emptied.
class DecodedBitmapCache {
 public:
  std::mutex lock;  // held to add entries and to read the totals

  const DecodedBitmap* find(std::uint16_t id) const {
    const Page* page = pages_[id >> 8].load(std::memory_order_acquire);
    return page != nullptr ? (*page)[id & 0xFF].load(std::memory_order_acquire) : nullptr;
  }
  // Under the lock; keeps an entry present already.
  const DecodedBitmap* insert(std::uint16_t id, std::unique_ptr<DecodedBitmap> made) {
    if (const DecodedBitmap* present = find(id)) return present;
    Page* page = pages_[id >> 8].load(std::memory_order_relaxed);
    if (page == nullptr) {
      owned_pages_.push_back(std::make_unique<Page>());
      page = owned_pages_.back().get();
      pages_[id >> 8].store(page, std::memory_order_release);
    }
    pixels_ += made->pixels.size();
    ++count_;
    owned_.push_back(std::move(made));
    (*page)[id & 0xFF].store(owned_.back().get(), std::memory_order_release);
    return owned_.back().get();
  }
  // Under the lock: forgets every entry (for a fresh library; nothing is freed).
  void clear() {
    for (auto& page : pages_) page.store(nullptr, std::memory_order_release);
    count_ = pixels_ = 0;
  }
  std::uint64_t count() const { return count_; }
  std::uint64_t pixels() const { return pixels_; }

 private:
  using Page = std::array<std::atomic<const DecodedBitmap*>, 256>;
  std::array<std::atomic<Page*>, 256> pages_{};
  std::vector<std::unique_ptr<Page>> owned_pages_;
  std::vector<std::unique_ptr<DecodedBitmap>> owned_;
  std::uint64_t count_ = 0, pixels_ = 0;
};

// What the predecode thread decoded ahead, and the ids a user claimed (never decoded ahead again).
struct PredecodeStore {
  std::mutex lock;
  absl::flat_hash_map<std::uint16_t, Pixels> entries;
  absl::flat_hash_set<std::uint16_t> claimed;
  std::uint64_t pixels = 0;
};

struct LibraryPixelState {
  DecodedBitmapCache cache;
  PredecodeStore predecoded;
  std::atomic<std::uint64_t> decodes{0};
};

LibraryPixelState& state() {
  static auto* s = new LibraryPixelState();  // never destroyed: the predecode thread may outlive main
  return *s;
}

void stop_if_too_large(std::uint16_t id, std::uint32_t w, std::uint32_t h) {
  if (std::uint64_t{w} * h <= kMaxLibraryPixels) return;
  render::render_fatal("library bitmap " + std::to_string(id) + " is too large (" + std::to_string(w) + "x" +
                       std::to_string(h) + ")");
}

bool cache_holds(std::uint16_t id) { return state().cache.find(id) != nullptr; }

class LibraryPredecodeBackend final : public flash::PredecodeBackend {
 public:
  bool held_or_claimed(std::uint16_t id) override {
    if (cache_holds(id)) return true;
    PredecodeStore& p = state().predecoded;
    std::lock_guard guard(p.lock);
    return p.entries.contains(id) || p.claimed.contains(id);
  }
  std::optional<Pixels> decode(std::uint16_t id, std::uint32_t width, std::uint32_t height) override {
    // Too large to decode at all: left to its first use, which stops the program with a reason.
    if (std::uint64_t{width} * height > kMaxLibraryPixels) return std::nullopt;
    return decode_library_bitmap(id, width, height);
  }
  void store_unless_claimed(std::uint16_t id, Pixels pixels) override {
    if (cache_holds(id)) return;
    PredecodeStore& p = state().predecoded;
    std::lock_guard guard(p.lock);
    if (p.claimed.contains(id) || p.entries.contains(id)) return;
    p.pixels += pixels.size();
    p.entries.emplace(id, std::move(pixels));
  }
};

}  // namespace

std::vector<std::uint32_t> decode_library_bitmap(std::uint16_t id, std::uint32_t width, std::uint32_t height) {
  const flash::AssetLibrary& library = flash::asset_library();
  state().decodes.fetch_add(1, std::memory_order_relaxed);
  const memory::RegionScopePause pause;  // the pixels outlive any native's scope
  const flash::LibraryBitmap* bitmap = library.bitmap(id);
  if (bitmap == nullptr) return Pixels(std::size_t{width} * height, 0);
  DecodedPixels d = decode_bitmap_record(bitmap->record, library.jpeg_tables, width, height);
  if (d.embedded_png_or_gif) object::note_not_implemented("PNG/GIF images inside the game file");
  return std::move(d.pixels);
}

std::uint64_t library_decode_count() { return state().decodes.load(std::memory_order_relaxed); }

std::optional<std::vector<std::uint32_t>> take_predecoded(std::uint16_t id, std::uint32_t width,
                                                          std::uint32_t height) {
  Pixels taken;
  {
    PredecodeStore& p = state().predecoded;
    std::lock_guard guard(p.lock);
    p.claimed.insert(id);
    const auto it = p.entries.find(id);
    if (it == p.entries.end()) return std::nullopt;
    taken = std::move(it->second);
    p.pixels -= taken.size();
    p.entries.erase(it);
  }
  // A vector of another size is dropped here, outside the lock.
  if (taken.size() != std::size_t{width} * height) return std::nullopt;
  return taken;
}

void ensure_library_pixels(BitmapStore& s) {
  if (!s.library_id) return;
  const std::uint16_t id = *s.library_id;
  s.library_id.reset();
  stop_if_too_large(id, s.width, s.height);
  const std::size_t n = std::size_t{s.width} * s.height;
  const memory::RegionScopePause pause;
  std::optional<Pixels> pixels;
  const DecodedBitmap* d = state().cache.find(id);
  if (d != nullptr && d->width == s.width && d->height == s.height && d->pixels.size() == n) pixels = d->pixels;
  if (!pixels) pixels = take_predecoded(id, s.width, s.height);
  if (!pixels) pixels = decode_library_bitmap(id, s.width, s.height);
  // Every native indexes the plane as width x height.
  if (pixels->size() != n) pixels->assign(n, 0);
  render::release_pixel_buffer(std::move(s.plane));
  s.plane = render::PlaneBuffer{std::move(*pixels)};
  note_pixels_made(s, n);
}

const DecodedBitmap* library_bitmap_pixels(std::uint16_t id) {
  DecodedBitmapCache& c = state().cache;
  if (const DecodedBitmap* d = c.find(id)) return d;
  const flash::LibraryBitmap* bitmap = flash::asset_library().bitmap(id);
  if (bitmap == nullptr) return nullptr;
  const std::uint32_t w = bitmap->width, h = bitmap->height;
  stop_if_too_large(id, w, h);
  const memory::RegionScopePause pause;
  auto made = std::make_unique<DecodedBitmap>();
  made->width = w;
  made->height = h;
  std::optional<Pixels> pixels = take_predecoded(id, w, h);
  made->pixels = pixels ? std::move(*pixels) : decode_library_bitmap(id, w, h);
  std::lock_guard guard(c.lock);
  // Another thread's entry wins the race; ours is dropped.
  return c.insert(id, std::move(made));
}

flash::PredecodeBackend& library_predecode_backend() {
  static auto* backend = new LibraryPredecodeBackend();  // the thread may outlive main
  return *backend;
}

startup::CacheFigures library_cache_figures() {
  startup::CacheFigures f = startup::render_cache_figures();
  {
    DecodedBitmapCache& c = state().cache;
    std::lock_guard guard(c.lock);
    f.decoded_library_bitmaps += c.count();
    f.decoded_library_bytes += 4 * c.pixels();
  }
  {
    PredecodeStore& p = state().predecoded;
    std::lock_guard guard(p.lock);
    f.decoded_library_bitmaps += p.entries.size();
    f.decoded_library_bytes += 4 * p.pixels;
  }
  return f;
}

void install_library_pixels() {
  flash::set_predecode_backend(&library_predecode_backend());
  // Timeline-placed library bitmaps then leave their pixels to first use, as linked classes do.
  flash::set_library_pixels_entry(&ensure_library_pixels);
  startup::mem_report_hooks().cache_figures = &library_cache_figures;
}

void reset_library_pixels() {
  const memory::RegionScopePause pause;
  {
    DecodedBitmapCache& c = state().cache;
    std::lock_guard guard(c.lock);
    c.clear();
  }
  PredecodeStore& p = state().predecoded;
  std::lock_guard guard(p.lock);
  p.entries.clear();
  p.claimed.clear();
  p.pixels = 0;
}

}  // namespace orv::drawing
