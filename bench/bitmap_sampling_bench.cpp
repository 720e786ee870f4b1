// Bitmap drawing beside its references in the same run: nearest and bilinear sampling of a 512²
// bitmap at scale 1.5 and 30° into 1088 x 612 against pixman's NEAREST and BILINEAR on the same
// matrix, a whole-pixel opaque 1024² blit against memcpy of its rows, plane halving in its AVX2
// and scalar forms, a Lanczos row, a Lanczos-painted 4× quad against bilinear on the same quad,
// and a 2048² library bitmap drawn at 0.2× from its cached level against a 256² one drawn to the
// same size.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/blit.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/mips.h"
#include "runtime/render/paint.h"
#include "support/bit_writer.h"
#include "support/lanczos_reference.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::render {
namespace {

constexpr int kDstW = 1088, kDstH = 612, kSrc = 512;

// The generator is seeded afresh on each call, so two calls with the same arguments return the
// same plane, and a benchmark and its reference work on equal pixels. Colour channels are drawn
// from 0 to alpha, which keeps the pixels premultiplied.
std::vector<std::uint32_t> random_plane(std::size_t n, bool opaque) {
  std::mt19937 rng(5);
  std::vector<std::uint32_t> p(n);
  for (auto& px : p) {
    const std::uint32_t a = opaque ? 255 : rng() % 256;
    px = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
  }
  return p;
}

// Scale 1.5 turned by 30°, in the order a, b, c, d, tx, ty: about 1.299, 0.75, -0.75, 1.299, 400,
// -100. The 512² source then has its corners near (400, -100), (1065, 284), (16, 565) and (681,
// 949), so it crosses the destination and runs past its top and bottom.
PaintMatrix rotated() {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  return {1.5 * c, 1.5 * s, -1.5 * s, 1.5 * c, 400, -100};
}

// Fills in a PreparedPaint by hand instead of calling prepare_paint, so the time is that of
// paint_spans alone. The paint holds a bare pointer into src, which has to outlive the loop.
void ours(benchmark::State& state, bool smooth) {
  const std::vector<std::uint32_t> src = random_plane(kSrc * kSrc, false);
  std::vector<std::uint32_t> dst(kDstW * kDstH, 0xFF404040u);
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  p.pixels = src.data();
  p.bitmap_width = p.bitmap_height = kSrc;
  // Painting goes from destination pixels back to source positions, so it is the inverse of the
  // placement that is stored. The pixman side is given this same inverse.
  p.inverse = inverse_paint_matrix(PaintMatrix{}, rotated());
  p.repeat = 0;
  p.smooth = smooth;
  // A coverage of 1 for every pixel of a row, shared by all rows, so the paint is applied at full
  // strength. The destination is not reset, and each iteration paints over the last.
  const std::vector<float> full(kDstW, 1.0f);
  for (auto _ : state) {
    for (int y = 0; y < kDstH; ++y) paint_spans(p, dst.data() + y * kDstW, kDstW, 0, y, full.data(), 0);
    benchmark::DoNotOptimize(dst.data());
  }
}

void theirs(benchmark::State& state, bool smooth) {
  std::vector<std::uint32_t> src = random_plane(kSrc * kSrc, false);
  std::vector<std::uint32_t> dst(kDstW * kDstH, 0xFF404040u);
  // pixman takes the row stride in bytes, hence the 4 per pixel. It draws on the vectors' own
  // memory, so both vectors must live until the images are released.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrc, kSrc, src.data(), kSrc * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, dst.data(), kDstW * 4);
  const PaintMatrix inv = inverse_paint_matrix(PaintMatrix{}, rotated());
  pixman_f_transform f{};
  // pixman's matrix is indexed by row and column, so a, c and tx make up the first row, and b, d
  // and ty the second. It maps destination to source, which is why the inverse goes in without a
  // further inversion.
  f.m[0][0] = inv.a, f.m[0][1] = inv.c, f.m[0][2] = inv.tx;
  f.m[1][0] = inv.b, f.m[1][1] = inv.d, f.m[1][2] = inv.ty;
  // The bottom row is 0, 0, 1, since the transform is affine; f starts zeroed, so this is the one
  // entry of that row to set.
  f.m[2][2] = 1;
  pixman_transform t;
  // Converts the doubles to pixman's 16.16 fixed point, the form that pixman_image_set_transform
  // accepts.
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  // With PAD, samples outside the source take the nearest edge pixel. pixman's default would read
  // them as transparent and leave the destination around the bitmap untouched.
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_SampleNearest(benchmark::State& state) { ours(state, false); }
void BM_SampleNearestPixman(benchmark::State& state) { theirs(state, false); }
void BM_SampleBilinear(benchmark::State& state) { ours(state, true); }
void BM_SampleBilinearPixman(benchmark::State& state) { theirs(state, true); }
BENCHMARK(BM_SampleNearest);
BENCHMARK(BM_SampleNearestPixman);
BENCHMARK(BM_SampleBilinear);
BENCHMARK(BM_SampleBilinearPixman);

void BM_BitmapBlit(benchmark::State& state) {
  const std::vector<std::uint32_t> src = random_plane(1024 * 1024, true);
  std::vector<std::uint32_t> dst(1024 * 1024);
  const TargetView target{dst.data(), dst.size(), 0, 0, 1024, 1024, 1024, 0, 0};
  for (auto _ : state) {
    blit_plane_at(src.data(), src.size(), 1024, 0, 0, 1024, 1024, 0, 0, RenderColorTransform{}, target, 0);
    benchmark::DoNotOptimize(dst.data());
  }
  // An iteration moves 1024 * 1024 * 4 = 4194304 bytes, the same figure as in the memcpy version,
  // so the two byte rates compare directly.
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
void BM_BitmapBlitMemcpy(benchmark::State& state) {
  const std::vector<std::uint32_t> src = random_plane(1024 * 1024, true);
  std::vector<std::uint32_t> dst(1024 * 1024);
  for (auto _ : state) {
    // Copies row by row, 4096 bytes at a time, rather than in one call for the whole plane, to
    // match a blit that walks rows.
    for (int y = 0; y < 1024; ++y) std::memcpy(dst.data() + y * 1024, src.data() + y * 1024, 1024 * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_BitmapBlit);
BENCHMARK(BM_BitmapBlitMemcpy);

void halve(benchmark::State& state, bool avx2) {
  const std::vector<std::uint32_t> src = random_plane(2048 * 2048, false);
  // The halved plane is a temporary that lives to the end of the statement, long enough for its
  // data pointer to be used. Making and destroying it are both part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(halve_plane(src.data(), src.size(), 2048, 2048, avx2).pixels.data());
}
void BM_HalvePlane(benchmark::State& state) {
  // The AVX2 form must not run on a processor without those instructions. SkipWithError just marks
  // the run as skipped and does not leave the function, so the return is needed.
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  halve(state, true);
}
void BM_HalvePlaneScalar(benchmark::State& state) { halve(state, false); }
BENCHMARK(BM_HalvePlane);
BENCHMARK(BM_HalvePlaneScalar);

void BM_LanczosResampleRow(benchmark::State& state) {
  const std::vector<std::uint32_t> src = random_plane(1024 * 6, false);
  // Column weights for enlarging 1024 source pixels to 2048 output pixels at scale 2. They are
  // computed ahead of the loop, so the time covers the resampling and not the table.
  const LanczosTable cols = lanczos_weights(0, 2048, 2.0, 1024);
  std::array<const std::uint32_t*, 6> rows{};
  // The six source rows lie one after another in src, so row k starts at k * 1024.
  for (int k = 0; k < 6; ++k) rows[static_cast<std::size_t>(k)] = src.data() + k * 1024;
  // The row weights are symmetric and add up to 1: twice (-0.01 + 0.05 + 0.46). An evenly coloured
  // area therefore keeps its level.
  const std::array<float, 6> w{-0.01f, 0.05f, 0.46f, 0.46f, 0.05f, -0.01f};
  // Declared outside the loop, so one scratch object serves all the iterations.
  LanczosScratch scratch;
  std::vector<std::uint32_t> out(2048);
  for (auto _ : state) {
    lanczos_resample(rows, w, cols, scratch, out.data(), 2048);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LanczosResampleRow);

void BM_LanczosResampleRowReference(benchmark::State& state) {
  const std::vector<std::uint32_t> src = random_plane(1024 * 6, false);
  const LanczosTable cols = lanczos_weights(0, 2048, 2.0, 1024);
  std::array<const std::uint32_t*, 6> rows{};
  for (int k = 0; k < 6; ++k) rows[static_cast<std::size_t>(k)] = src.data() + k * 1024;
  const std::array<float, 6> w{-0.01f, 0.05f, 0.46f, 0.46f, 0.05f, -0.01f};
  std::vector<std::uint32_t> out(2048);
  for (auto _ : state) {
    // Takes the table apart into its arrays and limits and needs no scratch. Rows, weights and
    // output width equal those of BM_LanczosResampleRow and must stay so for the pair to compare.
    test::lanczos_row_reference(rows, w, cols.indices, cols.weights, cols.least, cols.greatest, out.data(), 2048);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LanczosResampleRowReference);

// A 128² bitmap enlarged 4× unsmoothed into a 512² quad, Lanczos against bilinear on the same
// quad.
void enlarged(benchmark::State& state, bool lanczos) {
  const std::vector<std::uint32_t> src = random_plane(128 * 128, false);
  std::vector<std::uint32_t> dst(512 * 512, 0xFF404040u);
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  p.pixels = src.data();
  p.bitmap_width = p.bitmap_height = 128;
  // Scale 4 with a fractional offset, so source pixel edges do not fall on destination pixel
  // edges. Destination x maps back to (x - 0.3) / 4, and the 512 pixels of a row span the 128 of
  // the source.
  p.inverse = inverse_paint_matrix(PaintMatrix{}, PaintMatrix{4, 0, 0, 4, 0.3, 0.7});
  // The two flags are set opposite to each other, so one run filters with Lanczos and the other
  // with bilinear, with everything else equal.
  p.smooth = !lanczos;
  p.lanczos = lanczos;
  const std::vector<float> full(512, 1.0f);
  for (auto _ : state) {
    p.identity = new_paint_identity();  // prepared once a fill
    for (int y = 0; y < 512; ++y) paint_spans(p, dst.data() + y * 512, 512, 0, y, full.data(), 0);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_LanczosPaint(benchmark::State& state) { enlarged(state, true); }
void BM_LanczosPaintBilinear(benchmark::State& state) { enlarged(state, false); }
BENCHMARK(BM_LanczosPaint);
BENCHMARK(BM_LanczosPaintBilinear);

// A library of two smoothed symbols: 2048² (id 900) and 256² (id 901), each a random plane.
void install_mip_library() {
  // The SWF file is built in memory on the first call and is never freed, so it outlasts whatever
  // is loaded from it. The load and the reset after it run on every call.
  static auto* swf = [] {
    auto* s = new swf::SwfFile();
    s->header.version = 14;
    s->header.frame_count = 1;
    // The frame rate is 8.8 fixed point, so 30 frames a second is stored as 7680. The rectangle on
    // the next line is in twips, 20 to a pixel, which makes the stage 100 by 100 pixels.
    s->header.frame_rate = 30 << 8;
    s->header.frame_size = swf::Rect{0, 20 * 100, 0, 20 * 100};
    for (const auto& [id, size] : {std::pair<std::uint16_t, std::uint16_t>{900, 2048}, {901, 256}}) {
      const std::vector<std::uint32_t> plane = random_plane(std::size_t{size} * size, true);
      std::vector<std::uint8_t> argb;
      for (const std::uint32_t c : plane)
        argb.insert(argb.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
      // compressBound gives the worst-case size, which the buffer must have before compress2 runs.
      // compress2 then stores the real length in n, and the resize cuts off the unused tail.
      uLongf n = compressBound(static_cast<uLong>(argb.size()));
      std::vector<std::uint8_t> zlib(n);
      compress2(zlib.data(), &n, argb.data(), static_cast<uLong>(argb.size()), 1);
      zlib.resize(n);
      std::vector<std::uint8_t> data;
      test::put16(data, id);
      // Format 5 is 32-bit ARGB. The tag body has to keep this order: id, format, width, height,
      // then the zlib stream of pixels with alpha as the first byte of each.
      data.push_back(5);
      test::put16(data, size);
      test::put16(data, size);
      data.insert(data.end(), zlib.begin(), zlib.end());
      // A tag header holds the code above a six-bit length. The length value 0x3F announces the
      // long form, in which the real length follows as 32 bits; these pixel bodies are far longer
      // than the 62 bytes a short header can state.
      test::put16(s->data, swf::tag_code::define_bits_lossless2 << 6 | 0x3F);
      test::put32(s->data, static_cast<std::uint32_t>(data.size()));
      s->data.insert(s->data.end(), data.begin(), data.end());
    }
    // A bare header with length 0, as this tag has no body. The 16-bit zero after it is the End
    // tag that closes the list.
    test::put16(s->data, swf::tag_code::show_frame << 6);
    test::put16(s->data, 0);
    // Parsed after the last byte has been appended, so the tag list covers the complete data.
    s->tags = *swf::parse_tag_list(s->data, 0, s->data.size());
    return s;
  }();
  (void)flash::load_asset_library(*swf);
  drawing::reset_library_pixels();
}

// One smoothed library fill over the 410² square it covers: prepared (with its level looked up)
// and painted, every iteration.
void library_fill(benchmark::State& state, std::uint16_t id, double scale) {
  install_mip_library();
  BitmapPaint b;
  b.source = LibraryBitmapSource{id};
  // Both callers end up with the same square: 2048 * 0.2 and 256 * 1.6 are each 409.6, which the
  // 410 by 410 destination just holds.
  b.matrix = {scale, 0, 0, scale, 0, 0};
  b.smooth = 1;
  const Paint paint{b};
  std::vector<std::uint32_t> dst(410 * 410, 0xFF404040u);
  const std::vector<float> full(410, 1.0f);
  // Warm: the pixels decoded and, for the reduced one, its levels made.
  (void)prepare_paint(false, true, paint, PaintMatrix{}, RenderColorTransform{}, false, 0);
  for (auto _ : state) {
    // Prepared again in every iteration, so looking up the level is timed together with the
    // painting.
    const PreparedPaint p = prepare_paint(false, true, paint, PaintMatrix{}, RenderColorTransform{}, false, 0);
    for (int y = 0; y < 410; ++y) paint_spans(p, dst.data() + y * 410, 410, 0, y, full.data(), 0);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_MipDraw(benchmark::State& state) { library_fill(state, 900, 0.2); }
void BM_MipDrawSmallBitmap(benchmark::State& state) { library_fill(state, 901, 1.6); }
BENCHMARK(BM_MipDraw);
BENCHMARK(BM_MipDrawSmallBitmap);

}  // namespace
}  // namespace orv::render
