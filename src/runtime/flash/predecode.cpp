/*
 * Selects a library's large bitmaps, sorts them and decodes them one after another through a
 * backend. The thread body takes that backend by reference, so the pointer read from the slot must
 * be checked for null first. Decoded pixels are moved straight to the backend.
 */
#include "runtime/flash/predecode.h"

#include <algorithm>
#include <atomic>

namespace orv::flash {

namespace {

std::atomic<PredecodeBackend*>& backend_slot() {
  static std::atomic<PredecodeBackend*> slot{nullptr};
  return slot;
}

}  // namespace

std::vector<PredecodeItem> predecode_list(const AssetLibrary& library) {
  std::vector<PredecodeItem> list;
  library.for_each_entry([&](const LibraryEntry& e) {
    const auto* bitmap = std::get_if<LibraryBitmap>(&e.record);
    if (bitmap == nullptr) return;
    // Multiplied in 64 bits, since 65536 × 65536 would wrap to 0 in 32.
    const std::uint64_t pixels = std::uint64_t{bitmap->width} * bitmap->height;
    if (pixels >= kPredecodePixels) list.push_back({pixels, e.id});
  });
  std::sort(list.begin(), list.end(), [](const PredecodeItem& a, const PredecodeItem& b) {
    return a.pixels != b.pixels ? a.pixels > b.pixels : a.id > b.id;
  });
  return list;
}

PredecodeBackend* predecode_backend() { return backend_slot().load(std::memory_order_acquire); }

// The release store pairs with the acquire load, so a thread that reads the pointer also sees the
// backend's earlier initialization.
void set_predecode_backend(PredecodeBackend* backend) { backend_slot().store(backend, std::memory_order_release); }

void predecode_thread_main(const AssetLibrary& library, std::span<const PredecodeItem> list, PredecodeBackend& backend) {
  // An exception escaping a thread ends the process; a bitmap that cannot be decoded ahead is
  // simply decoded on first use instead.
  for (const PredecodeItem& item : list) {
    // Caught inside the loop, so a failure costs one bitmap and not the rest of the list.
    try {
      const LibraryBitmap* bitmap = library.bitmap(item.id);
      if (bitmap == nullptr || backend.held_or_claimed(item.id)) continue;
      auto pixels = backend.decode(item.id, bitmap->width, bitmap->height);
      if (!pixels) continue;
      backend.store_unless_claimed(item.id, std::move(*pixels));
    } catch (...) {
    }
  }
}

}  // namespace orv::flash
