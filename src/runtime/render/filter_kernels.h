#pragma once

#include <cstddef>
#include <cstdint>

// The row kernels of the blur and the alpha scans, one form per instruction set. The SSE4.1
// forms run when AVX2 is absent or switched off; both give identical bytes, and the wider
// forms hand their last few columns to the scalar one.
namespace orv::render::fk {

// s[c] += row[c] for c in [0, n).
void add_byte_row_scalar(std::int32_t* s, const std::uint8_t* row, std::size_t n);
void add_byte_row_sse41(std::int32_t* s, const std::uint8_t* row, std::size_t n);
void add_byte_row_avx2(std::int32_t* s, const std::uint8_t* row, std::size_t n);

// One output row of a vertical box pass: out[c] = min(((top[c] + bot[c]) * frac + s[c]) * inv,
// 255) in single precision, truncated; then s[c] += bot[c] - mid[c].
void box_pass_row_step_scalar(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                              std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv);
void box_pass_row_step_sse41(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                             std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv);
void box_pass_row_step_avx2(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                            std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv);

// out[i] = the alpha byte of px[i].
void extract_alpha_row_scalar(const std::uint32_t* px, std::uint8_t* out, std::size_t n);
void extract_alpha_row_avx2(const std::uint32_t* px, std::uint8_t* out, std::size_t n);

// Whether every pixel has alpha 255 / every pixel is 0.
bool all_opaque_scalar(const std::uint32_t* px, std::size_t n);
bool all_opaque_avx2(const std::uint32_t* px, std::size_t n);
bool all_clear_scalar(const std::uint32_t* px, std::size_t n);
bool all_clear_avx2(const std::uint32_t* px, std::size_t n);

// The general colour matrix (20 floats, row-major) over opaque pixels: every channel's sum in
// the fixed order of additions, clamped, rounded, and premultiplied by the new alpha.
void color_matrix_opaque_block_scalar(const float* m, std::uint32_t* px, std::size_t n);
void color_matrix_opaque_block_sse41(const float* m, std::uint32_t* px, std::size_t n);
void color_matrix_opaque_block_avx2(const float* m, std::uint32_t* px, std::size_t n);

// dst (h wide, w high) receives the transpose of src (w wide, h high).
void transpose_bytes_tiled(const std::uint8_t* src, std::uint8_t* dst, std::size_t w, std::size_t h);
void transpose_bytes_wide(const std::uint8_t* src, std::uint8_t* dst, std::size_t w, std::size_t h);
// The same for a block of w x h bytes whose source rows lie ss apart and destination rows ds
// apart.
void transpose_block_tiled(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t w,
                           std::size_t h);
void transpose_block_wide(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t w,
                          std::size_t h);

// out[i] = the pixel of a[i], r[i], g[i], b[i] (alpha in the top byte), each colour held to at
// most its alpha, so the result is a valid premultiplied pixel.
void merge_channel_planes_scalar(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                                 const std::uint8_t* g, const std::uint8_t* b, std::size_t n);
void merge_channel_planes_sse41(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                                const std::uint8_t* g, const std::uint8_t* b, std::size_t n);
void merge_channel_planes_avx2(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                               const std::uint8_t* g, const std::uint8_t* b, std::size_t n);

// The chosen forms.
void add_byte_row(std::int32_t* s, const std::uint8_t* row, std::size_t n);
void box_pass_row_step(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid, std::int32_t* s,
                       std::uint8_t* out, std::size_t n, float frac, float inv);
void extract_alpha_row(const std::uint32_t* px, std::uint8_t* out, std::size_t n);
bool all_opaque(const std::uint32_t* px, std::size_t n);
bool all_clear(const std::uint32_t* px, std::size_t n);
void color_matrix_opaque_block(const float* m, std::uint32_t* px, std::size_t n);
void merge_channel_planes(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r, const std::uint8_t* g,
                          const std::uint8_t* b, std::size_t n);

}  // namespace orv::render::fk
