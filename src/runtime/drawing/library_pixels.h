#pragma once

// The SWF's bitmap symbols as pixels: decoding one from the library, the two process-wide
// stores of decoded pixels (the renderers' shared copies, and what the "predecode" thread
// decoded ahead for the first taker), the first-use decode of a library BitmapData, and the
// predecode thread's backend over them.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/flash/predecode.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing {

// One symbol's shared pixels; an entry never moves or goes away once made.
struct DecodedBitmap {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied, width x height
};

// The symbol's pixels at width x height; transparent black for an id that is no bitmap. Stops
// the program before the library is loaded.
std::vector<std::uint32_t> decode_library_bitmap(std::uint16_t id, std::uint32_t width, std::uint32_t height);
// How many times decode_library_bitmap ran (for the tests).
std::uint64_t library_decode_count();

// Gives a library BitmapData its pixels on first use: a shared copy of its size, what was
// decoded ahead, or a fresh decode. Every path that touches a store's pixels calls it first.
void ensure_library_pixels(BitmapStore& s);
// The renderers' shared copy of a symbol at its own size, decoded on first use from any
// thread; null for an id that is no bitmap.
const DecodedBitmap* library_bitmap_pixels(std::uint16_t id);
// Claims the id for its user and takes what was decoded ahead, when it has width x height
// pixels.
std::optional<std::vector<std::uint32_t>> take_predecoded(std::uint16_t id, std::uint32_t width,
                                                          std::uint32_t height);

// The predecode thread's side of the stores.
flash::PredecodeBackend& library_predecode_backend();

// The renderers' cache figures with the two stores' entries and bytes added.
startup::CacheFigures library_cache_figures();

// Installs the predecode backend and the memory report's cache figures.
void install_library_pixels();
// Empties both stores and the claimed set for a fresh library; earlier entries stay allocated.
void reset_library_pixels();

}  // namespace orv::drawing
