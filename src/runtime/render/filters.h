#pragma once

#include <cstdint>
#include <vector>

#include "runtime/drawing/render_filter.h"

// One filter applied in place to a plane of premultiplied 0xAARRGGBB pixels, and the blur of
// byte planes that every blurring filter shares.
namespace orv::render {

// The blurred alpha of a filter's source, cut to where it can be non-zero.
struct AlphaPatch {
  std::vector<std::uint8_t> data;  // row-major, stride w
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The pixel work layer's handle on one filter (it only passes the pointer on).
struct RenderFilter {
  drawing::RenderFilter filter;
};

// The blur sizes and step count used by every blur: NaN counts as 255, sizes cap at 255.
double capped_blur_size(double b);

// Applies the filter to the w x h pixels in place.
void apply_filter(const drawing::RenderFilter& filter, std::uint32_t* pixels, std::uint32_t w, std::uint32_t h);

// Blurs the first w x h bytes of the plane in place; the plane's storage may be exchanged
// for a scratch buffer of the same length.
void blur_bytes(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, double bx, double by,
                std::uint32_t q);
// blur_bytes with the plane cut into row bands of `band` rows (0: as the blur picks them) on
// whatever threads run it, so tests reach the seams between bands on any machine.
void blur_bytes_in_bands(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, double bx, double by,
                         std::uint32_t q, std::uint32_t band);

// The first row of each row band a blur of `count` planes of w x h bytes, whose vertical
// passes read `reach` rows beyond the rows they write, cuts for `threads` threads; then h.
std::vector<std::uint64_t> blur_band_starts(std::size_t count, std::uint32_t w, std::uint32_t h, std::int64_t reach,
                                            std::uint64_t threads);

// One vertical box pass of size s > 1 from src into dst (distinct planes of w x h).
void box_pass_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, double s);

// dst (h wide, w high) receives the transpose of src (w wide, h high).
void transpose_bytes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h);

// The blurred alpha of the visible bounding box grown by the blur's reach.
AlphaPatch blurred_alpha_patch(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, double bx, double by,
                               std::uint32_t q);

// Row y of the patch moved by (ox, oy) into out[0..n); whether any patch byte landed there.
bool alpha_patch_row(const AlphaPatch& patch, std::int64_t y, std::int64_t ox, std::int64_t oy, std::uint8_t* out,
                     std::uint32_t n);

// An effect offset in whole pixels: halves away from zero, NaN as 0, held within +-2^31 so the
// patch arithmetic cannot overflow (an offset that large already reads only zeros).
std::int64_t filter_offset(double d);

// The colour matrix's two forms over n pixels (exposed for their tests).
bool matrix_is_alpha_only(const drawing::RenderMatrix& m);
void apply_alpha_table(const std::uint8_t* table, std::uint32_t* px, std::uint64_t n);
void apply_color_matrix(const drawing::RenderMatrix& m, std::uint32_t* px, std::uint64_t n);

}  // namespace orv::render
