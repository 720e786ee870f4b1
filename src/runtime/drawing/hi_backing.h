#pragma once

// The high-resolution copy of a bitmap: when one is made (the backing scale, the stage test,
// the pixel limit and the byte budget), its counters, the logical-to-copy mapping, and the
// refresh of the copy from the logical pixels over a rectangle.

#include <cstdint>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/startup/screenshot.h"

namespace orv::drawing {

inline constexpr std::uint64_t kMaxHiPixels = 0x1000000;

// Bytes and number of live copies.
std::uint64_t hi_bytes_held();
std::uint64_t hi_count();
// Copies made during the run (clones included) and their bytes.
startup::HiCopyCounts hi_copy_counters();
// Under SWDM_TRACE_HI: one more copy for a w x h bitmap in the list the Collector prints.
void note_hi_backing(std::uint32_t w, std::uint32_t h);
// The list, emptied; largest counts are the Collector's to pick.
std::vector<memory::MadeSize> take_hi_made_list();

// The scale a new copy takes: 1 when none is made, else 1.1 ... 4.
double hi_backing_scale();
// Whether `pixels` more copy pixels fit the SWDM_HI_BUDGET_MB budget.
bool hi_budget_allows(std::uint64_t pixels);
// Gives the store a copy when the rules allow; whether it has one afterwards.
bool make_hi_backing(BitmapStore& s);
// Installs a copy made elsewhere (clone) and counts it.
void adopt_hi_backing(BitmapStore& s, std::unique_ptr<HiBacking> hi);
// Drops the copy (its pixels outlive the jobs that use them) and lowers the counts.
void drop_hi_backing(BitmapStore& s);
// Pixel 0 of a plane once its writers are done.
std::uint32_t first_pixel(render::PlaneBuffer& plane);

// One logical bound on the copy: min(limit, max(0, ceil(b * scale - 0.5))), in 64 bits.
std::int32_t map_bound_to_hi(double b, double scale, std::uint32_t limit) noexcept;
// A logical rectangle (not clamped) on the copy.
PixelRect map_rect_to_hi(const HiBacking& hi, double x0, double y0, double x1, double y1) noexcept;
// The same after clamping the rectangle to the bitmap.
PixelRect mapped_rect(const BitmapStore& s, PixelRect r) noexcept;

// Refreshes the copy over the logical rectangle from the logical pixels: Lanczos when the
// setting is on and a scale is at least 1.05, else nearest; queued behind busy planes.
void draw_resampled(BitmapStore& s, PixelRect r);

// The Collector's held-bytes and made-sizes entries and the screenshot's copy counter.
void install_hi_backing_hooks();

}  // namespace orv::drawing
