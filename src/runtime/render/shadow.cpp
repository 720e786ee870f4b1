/*
 * Tints rows of packed pixels with a shadow or bevel colour, driven by blurred alpha. The apply
 * functions build one job from the filter settings and split the plane into chunks of whole rows.
 * For each row the job function copies the offset alpha into per-thread scratch bytes, picks a
 * kernel and calls the AVX2 or SSE4.1 form. The kernel templates come from the included .inc and
 * are written against a lane type, here V1 or V4. A job keeps only a pointer to its alpha patch,
 * so the patch must outlive the rows.
 */
#include "runtime/render/shadow.h"

#include <smmintrin.h>

#include <algorithm>
#include <vector>

#include "runtime/render/pool.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace sk {
namespace {

// One-pixel version of the operation set the kernel templates use. It also finishes the tail of
// vector rows, so a change to clamping or rounding here must be repeated in the wider lane types,
// or the last pixels of a row would differ from the rest.
struct V1 {
  static constexpr std::size_t N = 1;
  using F = float;
  using I = std::uint32_t;
  using M = bool;
  static F f(float v) { return v; }
  static F add(F a, F b) { return a + b; }
  static F sub(F a, F b) { return a - b; }
  static F mul(F a, F b) { return a * b; }
  static F div(F a, F b) { return a / b; }
  // The comparison is false for NaN, so NaN becomes 0 rather than reaching the integer cast in
  // quant.
  static F clamp01(F v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
  }
  static I pixels(const std::uint32_t* p) { return *p; }
  static void store(std::uint32_t* p, I v) { *p = v; }
  static F chan(I p, int shift) { return static_cast<float>(static_cast<std::int32_t>(p >> shift & 255)); }
  static F bytes(const std::uint8_t* a) { return static_cast<float>(static_cast<std::int32_t>(*a)); }
  // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The
  // clamp keeps the result within 0..255.
  static std::uint32_t quant(F v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamp01(v) * 255.0f + 0.5f)); }
  // Packs premultiplied channels as alpha, red, green, blue from the top byte down. Each colour is
  // capped at the quantised alpha, so a pixel never holds more colour than coverage: with a = 0.5
  // and r = 0.6, alpha is 128 and red drops from 153 to 128.
  static I pack(F r, F g, F b, F a) {
    const std::uint32_t qa = quant(a);
    return qa << 24 | std::min(quant(r), qa) << 16 | std::min(quant(g), qa) << 8 | std::min(quant(b), qa);
  }
  static F fsel(M m, F y, F n) { return m ? y : n; }
  static I isel(M m, I y, I n) { return m ? y : n; }
  static M mask(bool b) { return b; }
  // True where the effect's alpha byte is 0 or the pixel is opaque. An unsigned value has a top
  // byte of 255 exactly when it is at least 0xFF000000, so one comparison tests the pixel's alpha.
  static M untouched_behind(const std::uint8_t* a, I p) { return *a == 0 || p >= 0xFF000000u; }
  static M both_zero(F h, F d) { return h == 0.0f && d == 0.0f; }
  static M mask_and_not(M m, M k) { return m && !k; }
};

// Four-pixel version of the same operations. A mask is a vector whose lanes are all ones or all
// zeros; it is a bit pattern, not a number to calculate with.
struct V4 {
  static constexpr std::size_t N = 4;
  using F = __m128;
  using I = __m128i;
  using M = __m128;
  static F f(float v) { return _mm_set1_ps(v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  // maxps returns its second operand when either is NaN, so v has to come first for NaN to become
  // 0 as it does in V1.
  static F clamp01(F v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
  static I pixels(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static F chan(I p, int shift) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(255)));
  }
  static F bytes(const std::uint8_t* a) {
    std::int32_t word;
    // Copies exactly four bytes, with no alignment or aliasing demands on the pointer. Four alpha
    // bytes must therefore remain in the row.
    __builtin_memcpy(&word, a, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
  }
  static I quant(F v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamp01(v), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f))); }
  static I pack(F r, F g, F b, F a) {
    const I qa = quant(a);
    const I qr = _mm_min_epu32(quant(r), qa), qg = _mm_min_epu32(quant(g), qa), qb = _mm_min_epu32(quant(b), qa);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(qa, 24), _mm_slli_epi32(qr, 16)),
                        _mm_or_si128(_mm_slli_epi32(qg, 8), qb));
  }
  // blendv takes its second operand where the mask lane's top bit is set, which is why y and n
  // appear in reverse order.
  static F fsel(M m, F y, F n) { return _mm_blendv_ps(n, y, m); }
  static I isel(M m, I y, I n) {
    return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(n), _mm_castsi128_ps(y), m));
  }
  static M mask(bool b) { return _mm_castsi128_ps(_mm_set1_epi32(b ? -1 : 0)); }
  static M untouched_behind(const std::uint8_t* a, I p) {
    std::int32_t word;
    __builtin_memcpy(&word, a, 4);
    const I az = _mm_cmpeq_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)), _mm_setzero_si128());
    // SSE has no unsigned 32-bit comparison, so the alpha byte is shifted down and tested for
    // equality with 255 instead.
    const I op = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), _mm_set1_epi32(255));
    return _mm_castsi128_ps(_mm_or_si128(az, op));
  }
  static M both_zero(F h, F d) {
    return _mm_and_ps(_mm_cmpeq_ps(h, _mm_setzero_ps()), _mm_cmpeq_ps(d, _mm_setzero_ps()));
  }
  // andnot inverts its first operand, so k goes first to give m and not k.
  static M mask_and_not(M m, M k) { return _mm_andnot_ps(k, m); }
};

#include "runtime/render/shadow_kernels.inc"

}  // namespace

void shadow_scalar(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n) {
  std::size_t done = 0;
  shadow_lanes<V1>(k, s, px, a, n, done);
}

// Runs whole groups of four, then passes the remainder to the scalar form, using done as the
// offset into both arrays. Ten pixels hold two groups, which leaves 2 for the scalar form.
void shadow_sse41(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n) {
  std::size_t done = 0;
  shadow_lanes<V4>(k, s, px, a, n, done);
  shadow_scalar(k, s, px + done, a + done, n - done);
}

void bevel_scalar(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                  std::size_t n) {
  std::size_t done = 0;
  bevel_lanes<V1>(k, b, px, up, dn, n, done);
}

void bevel_sse41(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                 std::size_t n) {
  std::size_t done = 0;
  bevel_lanes<V4>(k, b, px, up, dn, n, done);
  // Both alpha rows advance with the pixels; an offset missing from one of them would shift its
  // edge in the tail.
  bevel_scalar(k, b, px + done, up + done, dn + done, n - done);
}

}  // namespace sk

namespace {

// The two byte rows each thread reuses; they only grow.
struct FilterScratch {
  // A shadow uses only a; a bevel needs both at once, because its kernel reads two differently
  // offset rows. Resizing to a narrower row keeps the capacity, so later rows rarely allocate.
  std::vector<std::uint8_t> a, b;
};

// Being thread-local, the buffers can be filled by several pool threads at once without locking.
// The contents last only until the next row on the same thread.
FilterScratch& filter_scratch() {
  thread_local FilterScratch scratch;
  return scratch;
}

// The shift binds tighter than the mask, so this extracts one byte: 0x80FF0000 with shift 24 gives
// 128 / 255, about 0.502.
float fraction(std::uint32_t color, int shift) { return static_cast<float>(color >> shift & 255) / 255.0f; }

// Aims at about 32768 pixels per chunk but at least one row: width 1000 gives 32 rows, width 40000
// gives 1. The inner max avoids dividing by zero.
std::uint64_t rows_per_chunk(std::uint32_t w) { return w > 32768 ? 1 : std::max<std::uint64_t>(1, 32768 / std::max<std::uint32_t>(w, 1)); }

}  // namespace

ShadowRowJob make_shadow_job(const drawing::RenderShadow& s, const AlphaPatch& patch, std::uint32_t w) {
  ShadowRowJob job;
  job.w = w;
  job.patch = &patch;
  job.ox = filter_offset(s.dx);
  job.oy = filter_offset(s.dy);
  // An outer shadow that is composited without knockout lies behind the pixels, which lets
  // shadow_row skip rows that have no alpha.
  job.behind = !s.inner && s.composite && !s.knockout;
  job.args.rgb[0] = fraction(s.color, 16);
  job.args.rgb[1] = fraction(s.color, 8);
  job.args.rgb[2] = fraction(s.color, 0);
  job.args.rgb[3] = 1.0f;
  job.args.alpha = fraction(s.color, 24);
  job.args.strength = static_cast<float>(s.strength);
  job.args.inner = s.inner;
  job.args.knockout = s.knockout;
  job.args.composite = s.composite;
  return job;
}

BevelRowJob make_bevel_job(const drawing::RenderBevel& b, const AlphaPatch& patch, std::uint32_t w) {
  BevelRowJob job;
  job.w = w;
  job.patch = &patch;
  job.ox = filter_offset(b.dx);
  job.oy = filter_offset(b.dy);
  job.knockout = b.knockout;
  // Kind 0 sets only the outer side, kind 1 only the inner, and kind 2 both.
  job.has_inner = b.kind == 1 || b.kind == 2;
  job.has_outer = b.kind == 0 || b.kind == 2;
  const int shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    job.colors.hi[c] = fraction(b.hi, shifts[c]);
    job.colors.sh[c] = fraction(b.sh, shifts[c]);
  }
  job.colors.strength = static_cast<float>(b.strength);
  return job;
}

void shadow_row(const ShadowRowJob& job, std::int64_t y, std::uint32_t* row) {
  FilterScratch& scratch = filter_scratch();
  scratch.a.resize(job.w);
  const bool any = alpha_patch_row(*job.patch, y, job.ox, job.oy, scratch.a.data(), job.w);
  sk::ShadowKernel k = sk::ShadowKernel::Any;
  if (job.behind) {
    // Only the behind case may stop here; the other modes still run their kernel when the alpha
    // row is empty.
    if (!any) return;
    k = sk::ShadowKernel::Behind;
  } else if (job.args.inner && job.args.composite && !job.args.knockout) {
    k = sk::ShadowKernel::Inner;
  }
  if (startup::switches::use_avx2())
    sk::shadow_avx2(k, job.args, row, scratch.a.data(), job.w);
  else
    sk::shadow_sse41(k, job.args, row, scratch.a.data(), job.w);
}

void bevel_row(const BevelRowJob& job, std::int64_t y, std::uint32_t* row) {
  FilterScratch& scratch = filter_scratch();
  scratch.a.resize(job.w);
  scratch.b.resize(job.w);
  // The two sides read the same patch at opposite offsets, and the difference between them is what
  // forms the bevel's lit and shaded edges.
  const bool up = alpha_patch_row(*job.patch, y, -job.ox, -job.oy, scratch.a.data(), job.w);
  const bool dn = alpha_patch_row(*job.patch, y, job.ox, job.oy, scratch.b.data(), job.w);
  // With no alpha on either side there is nothing to add, but knockout still has to process the
  // pixels.
  if (!job.knockout && !up && !dn) return;
  sk::BevelArgs args;
  for (int c = 0; c < 3; ++c) {
    // The job keeps straight colours while the kernel expects premultiplied ones: red 1.0 at alpha
    // 0.5 becomes 0.5. Alpha itself is copied after the loop, unmultiplied.
    args.hi[c] = job.colors.hi[c] * job.colors.hi[3];
    args.sh[c] = job.colors.sh[c] * job.colors.sh[3];
  }
  args.hi[3] = job.colors.hi[3];
  args.sh[3] = job.colors.sh[3];
  args.strength = job.colors.strength;
  args.has_inner = job.has_inner;
  args.has_outer = job.has_outer;
  args.knockout = job.knockout;
  const sk::BevelKernel k =
      job.has_inner && !job.has_outer && !job.knockout ? sk::BevelKernel::Inner : sk::BevelKernel::Any;
  if (startup::switches::use_avx2())
    sk::bevel_avx2(k, args, row, scratch.a.data(), scratch.b.data(), job.w);
  else
    sk::bevel_sse41(k, args, row, scratch.a.data(), scratch.b.data(), job.w);
}

void apply_shadow_rows(const drawing::RenderShadow& s, const AlphaPatch& patch, std::uint32_t* px, std::uint32_t w,
                       std::uint32_t h) {
  // A zero width would also make the chunk size below zero pixels.
  if (w == 0 || h == 0) return;
  const ShadowRowJob job = make_shadow_job(s, patch, w);
  // The pixel count is widened to 64 bits before multiplying, and the chunk size is a multiple of
  // w so that no row is split between chunks. The lambda refers to the local job, so the work has
  // to finish before this function returns.
  par_for_pixel_chunks(px, std::uint64_t{w} * h, rows_per_chunk(w) * w,
                       split_chunk_rows(w, [&](std::uint64_t y, std::uint32_t* row, std::uint64_t) {
                         shadow_row(job, static_cast<std::int64_t>(y), row);
                       }));
}

void apply_bevel_rows(const drawing::RenderBevel& b, const AlphaPatch& patch, std::uint32_t* px, std::uint32_t w,
                      std::uint32_t h) {
  if (w == 0 || h == 0) return;
  const BevelRowJob job = make_bevel_job(b, patch, w);
  par_for_pixel_chunks(px, std::uint64_t{w} * h, rows_per_chunk(w) * w,
                       split_chunk_rows(w, [&](std::uint64_t y, std::uint32_t* row, std::uint64_t) {
                         bevel_row(job, static_cast<std::int64_t>(y), row);
                       }));
}

}  // namespace orv::render
