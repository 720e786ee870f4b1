// Decoding the library's bitmap symbols against the libraries underneath alone, on the same
// bytes: a 1024 x 1024 32-bit lossless image and a colour-mapped one against zlib's
// uncompress of their data, a 1024 x 1024 JPEG with an alpha plane against TurboJPEG's
// tjDecompress2 plus uncompress of the plane; and a cached library_bitmap_pixels lookup
// against a mutex-guarded std::unordered_map find.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/drawing/bitmap_decode.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/asset_library.h"
#include "support/bit_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace {

using namespace orv;
using Bytes = std::vector<std::uint8_t>;

// Times each bitmap decoder next to a loop that calls only zlib or TurboJPEG on the same
// compressed bytes, so the difference between a pair is the cost of the decoder's own work. The
// inputs are synthesised and compressed on first use, then kept for the life of the process. The
// last pair times lookups instead of decoding: install_small_library loads a tiny library and
// requests each symbol once, and the timed loop then cycles through those ids.
constexpr std::uint32_t kSide = 1024;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

// A small deterministic noise, so the images are neither flat nor random.
std::uint32_t noise(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
  // The shift folds high bits into the low ones, and the multiplication carries them up again to
  // the top three bits, the only ones returned.
  h ^= h >> 15;
  return h * 0x2C1B3C6Du >> 29;  // 0..7
}

Bytes packed(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(size);
  compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
  // compressBound gives the worst case, and compress2 replaces size with the length actually
  // written, so the buffer is trimmed to it.
  out.resize(size);
  return out;
}

// One compressed image with the record that describes it. plain_size is the inflated length, which
// the zlib reference needs to size its output buffer.
struct LosslessInput {
  Bytes zlib;
  std::size_t plain_size = 0;
  swf::LosslessBitmap record;
};

const LosslessInput& lossless32() {
  // The object is built once and never deleted, so references handed to the benchmarks stay valid
  // across repeated runs.
  static auto* in = [] {
    auto* in = new LosslessInput();
    Bytes plain;
    plain.reserve(4 * kPixels);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        // Alpha changes in 64-pixel tiles, half transparent where the tile coordinates sum to a
        // multiple of three and opaque elsewhere.
        const std::uint8_t a = (x / 64 + y / 64) % 3 == 0 ? 0x80 : 0xFF;
        // Bytes go out as alpha, red, green, blue, with the colours scaled by alpha. At x = 0, y =
        // 400 alpha is 128, so green is 100 * 128 / 255 = 50.
        plain.insert(plain.end(), {a, std::uint8_t((x / 4 + noise(x, y)) * a / 255), std::uint8_t(y / 4 * a / 255),
                                   std::uint8_t(((x ^ y) & 0xF0) * a / 255)});
      }
    }
    in->zlib = packed(plain);
    in->plain_size = plain.size();
    in->record.version = 2;
    in->record.format = swf::LosslessBitmap::rgb32;
    in->record.width = in->record.height = kSide;
    in->record.zlib = in->zlib;
    return in;
  }();
  return *in;
}

const LosslessInput& colour_mapped() {
  static auto* in = [] {
    auto* in = new LosslessInput();
    Bytes plain;
    // The colour table comes first in the compressed data, 256 entries of four bytes, and the
    // index plane follows it: 1024 + 1048576 bytes in all.
    for (int i = 0; i < 256; ++i) plain.insert(plain.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 0xFF});
    for (std::uint32_t y = 0; y < kSide; ++y) {
      // The sum can reach 1023 and the cast wraps it to a byte, which stays a valid index because
      // the table has 256 entries. Rows of 1024 bytes are already a multiple of four, so they need
      // no padding.
      for (std::uint32_t x = 0; x < kSide; ++x) plain.push_back(std::uint8_t((x / 8 + y / 8) * 4 + noise(x, y)));
    }
    in->zlib = packed(plain);
    in->plain_size = plain.size();
    in->record.version = 2;
    in->record.format = swf::LosslessBitmap::colormapped;
    in->record.color_table_size_minus_one = 255;
    in->record.width = in->record.height = kSide;
    in->record.zlib = in->zlib;
    return in;
  }();
  return *in;
}

void uncompress_loop(benchmark::State& state, const Bytes& zlib, std::size_t plain_size) {
  Bytes out(plain_size);
  for (auto _ : state) {
    // uncompress takes the buffer's capacity in n and overwrites it with the length produced, so n
    // is set again on each pass.
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, zlib.data(), static_cast<uLong>(zlib.size())) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
}

// The decoder on one input, its record decoded whole every iteration.
void decode_loop(benchmark::State& state, const LosslessInput& in) {
  for (auto _ : state) {
    // The result vector is created and freed inside the timed loop, whereas the zlib reference
    // reuses one buffer.
    std::vector<std::uint32_t> px = drawing::decode_lossless(in.record, kSide, kSide);
    benchmark::DoNotOptimize(px.data());
  }
}

void BM_DecodeLossless32(benchmark::State& state) { decode_loop(state, lossless32()); }
BENCHMARK(BM_DecodeLossless32)->Unit(benchmark::kMillisecond);

void BM_DecodeLossless32Reference(benchmark::State& state) {
  uncompress_loop(state, lossless32().zlib, lossless32().plain_size);
}
BENCHMARK(BM_DecodeLossless32Reference)->Unit(benchmark::kMillisecond);

void BM_DecodeColourMapped(benchmark::State& state) { decode_loop(state, colour_mapped()); }
BENCHMARK(BM_DecodeColourMapped)->Unit(benchmark::kMillisecond);

void BM_DecodeColourMappedReference(benchmark::State& state) {
  uncompress_loop(state, colour_mapped().zlib, colour_mapped().plain_size);
}
BENCHMARK(BM_DecodeColourMappedReference)->Unit(benchmark::kMillisecond);

// A JPEG and its separately compressed alpha plane. The record's alpha is a span over alpha_zlib,
// so that vector must outlive the record and stay unchanged.
struct JpegInput {
  Bytes jpeg, alpha_zlib;
  swf::JpegBitmap record;
};

const JpegInput& jpeg_alpha() {
  static auto* in = [] {
    auto* in = new JpegInput();
    std::vector<std::uint8_t> rgb(3 * kPixels);
    Bytes alpha(kPixels);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        std::uint8_t* p = &rgb[3 * (std::size_t{y} * kSide + x)];
        p[0] = std::uint8_t(x / 4);
        p[1] = std::uint8_t(y / 4 + noise(x, y) * 4);
        p[2] = std::uint8_t((x + y) / 8);
        // Manhattan distance from the point (512, 512). The comparisons keep the unsigned
        // subtractions from wrapping.
        const std::uint32_t d = (x > 512 ? x - 512 : 512 - x) + (y > 512 ? y - 512 : 512 - y);
        // Opaque inside distance 400, then a ramp, then clear from 600 on: distance 500 gives 155
        // and 599 gives 56.
        alpha[std::size_t{y} * kSide + x] = d < 400 ? 255 : d < 600 ? std::uint8_t(255 - (d - 400)) : 0;
      }
    }
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output, so it is copied out and then
    // released with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), kSide, 0, kSide, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    in->jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    in->alpha_zlib = packed(alpha);
    in->record.image = in->jpeg;
    in->record.alpha = std::span<const std::uint8_t>(in->alpha_zlib);
    return in;
  }();
  return *in;
}

void BM_DecodeJpegAlpha(benchmark::State& state) {
  const JpegInput& in = jpeg_alpha();
  const drawing::BitmapRecord record = in.record;
  for (auto _ : state) {
    drawing::DecodedPixels d = drawing::decode_bitmap_record(record, std::nullopt, kSide, kSide);
    benchmark::DoNotOptimize(d.pixels.data());
  }
}
BENCHMARK(BM_DecodeJpegAlpha)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegAlphaReference(benchmark::State& state) {
  const JpegInput& in = jpeg_alpha();
  // The buffers and the decompressor are set up once, so the reference pays only for decoding.
  std::vector<std::uint8_t> rgb(3 * kPixels);
  Bytes alpha(kPixels);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(tj, in.jpeg.data(), in.jpeg.size(), rgb.data(), kSide, 0, kSide, TJPF_RGB, 0) != 0)
      state.SkipWithError("jpeg");
    uLongf n = static_cast<uLongf>(alpha.size());
    if (uncompress(alpha.data(), &n, in.alpha_zlib.data(), static_cast<uLong>(in.alpha_zlib.size())) != Z_OK)
      state.SkipWithError("zlib");
    benchmark::DoNotOptimize(rgb.data());
    benchmark::DoNotOptimize(alpha.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_DecodeJpegAlphaReference)->Unit(benchmark::kMillisecond);

// A library of 64 small lossless symbols, each already in the shared cache.
void install_small_library() {
  // Only the file's bytes are built once. Loading and refilling the cache run on each call, since
  // the benchmark function can be entered several times.
  static auto* swf = [] {
    auto* s = new swf::SwfFile();
    s->header.version = 14;
    s->header.frame_count = 1;
    s->header.frame_rate = 30 << 8;
    s->header.frame_size = swf::Rect{0, 20 * 100, 0, 20 * 100};
    // 4 x 4 pixels of four bytes each, shared by all 64 symbols.
    const Bytes zlib = packed(Bytes(4 * 16, 0x7F));
    for (std::uint16_t id = 1; id <= 64; ++id) {
      Bytes data;
      test::put16(data, id);
      data.push_back(5);
      test::put16(data, 4);
      test::put16(data, 4);
      data.insert(data.end(), zlib.begin(), zlib.end());
      // The low six bits set to 0x3F announce a 32-bit length after the tag header, which the next
      // line writes.
      test::put16(s->data, swf::tag_code::define_bits_lossless2 << 6 | 0x3F);
      test::put32(s->data, static_cast<std::uint32_t>(data.size()));
      s->data.insert(s->data.end(), data.begin(), data.end());
    }
    test::put16(s->data, swf::tag_code::show_frame << 6);
    // A zero header is the end tag with no data.
    test::put16(s->data, 0);
    s->tags = *swf::parse_tag_list(s->data, 0, s->data.size());
    return s;
  }();
  (void)flash::load_asset_library(*swf);
  // The reset must come before the requests below, or it would empty the cache they fill and the
  // timed loop would start with misses.
  drawing::reset_library_pixels();
  for (std::uint16_t id = 1; id <= 64; ++id) (void)drawing::library_bitmap_pixels(id);
}

void BM_LibraryPixelsHit(benchmark::State& state) {
  install_small_library();
  std::uint16_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawing::library_bitmap_pixels(id));
    // Cycles through ids 1 to 64: 63 gives 64, and 64 gives 1.
    id = static_cast<std::uint16_t>(id % 64 + 1);
  }
}
BENCHMARK(BM_LibraryPixelsHit);

void BM_LibraryPixelsHitReference(benchmark::State& state) {
  std::mutex lock;
  std::unordered_map<std::uint16_t, std::unique_ptr<drawing::DecodedBitmap>> map;
  // The bitmaps can stay empty because the loop only fetches their pointers.
  for (std::uint16_t id = 1; id <= 64; ++id) map.emplace(id, std::make_unique<drawing::DecodedBitmap>());
  std::uint16_t id = 1;
  for (auto _ : state) {
    const drawing::DecodedBitmap* found = nullptr;
    {
      // The lock covers just the find. It has no contention here, so this is the cheapest case of
      // a guarded lookup.
      std::lock_guard guard(lock);
      const auto it = map.find(id);
      if (it != map.end()) found = it->second.get();
    }
    benchmark::DoNotOptimize(found);
    id = static_cast<std::uint16_t>(id % 64 + 1);
  }
}
BENCHMARK(BM_LibraryPixelsHitReference);

}  // namespace
