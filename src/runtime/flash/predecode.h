#pragma once

// Decoding the library's large bitmaps ahead of use, on the "predecode" thread. The pixel store
// and the decoder belong to the drawing API, which fills the backend; the thread only walks its
// list through it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/flash/asset_library.h"

namespace orv::flash {

// Bitmaps of at least this many pixels are decoded ahead.
inline constexpr std::uint64_t kPredecodePixels = 0x80000;

struct PredecodeItem {
  std::uint64_t pixels = 0;  // width × height
  std::uint16_t id = 0;
  bool operator==(const PredecodeItem&) const = default;
};

// The library's bitmaps of at least kPredecodePixels, largest first, equal counts by the larger
// id first.
std::vector<PredecodeItem> predecode_list(const AssetLibrary& library);

// What the thread asks of the pixel store and the decoder. Called from the predecode thread,
// concurrently with the game thread's own decoding, so every call must be thread-safe; the
// object must live for the rest of the process.
class PredecodeBackend {
 public:
  virtual ~PredecodeBackend() = default;
  // Whether the store already holds pixels for the id, or the id was claimed by a user.
  virtual bool held_or_claimed(std::uint16_t id) = 0;
  // The decoded pixels; none when the backend declines the id. Called without any lock held.
  virtual std::optional<std::vector<std::uint32_t>> decode(std::uint16_t id, std::uint32_t width, std::uint32_t height) = 0;
  // Stores the pixels unless the id was stored or claimed meanwhile (they are dropped then).
  virtual void store_unless_claimed(std::uint16_t id, std::vector<std::uint32_t> pixels) = 0;
};

// The installed backend; null until the drawing API installs one.
PredecodeBackend* predecode_backend();
void set_predecode_backend(PredecodeBackend* backend);

// The thread's body: each listed bitmap not held or claimed is decoded and offered to the
// store. Nothing is thrown out of it.
void predecode_thread_main(const AssetLibrary& library, std::span<const PredecodeItem> list, PredecodeBackend& backend);

}  // namespace orv::flash
