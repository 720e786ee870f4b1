// Building the asset library of a synthetic game file (the definition records' corpus plus 200
// sprites of 100 frames over 20 depths, every depth moving each frame) against zlib inflating
// the same body, which the launch pays anyway; and the font-record lookup the text code makes
// per glyph run, against one hash probe of the same ids.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "definition_corpus.h"
#include "platform/memory.h"
#include "runtime/flash/asset_library.h"
#include "support/bit_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace {

using namespace orv;
using bench::Bytes;

constexpr int kSprites = 200;
constexpr int kFrames = 100;
constexpr int kDepths = 20;

void put_tag(Bytes& out, std::uint16_t code, const Bytes& data) {
  test::put16(out, static_cast<std::uint32_t>(code << 6 | 0x3F));
  test::put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// PlaceObject2 with a translation: placing CHARACTER, or moving the depth when it is 0.
Bytes place(std::uint16_t depth, std::uint16_t character, std::int32_t tx, std::int32_t ty) {
  Bytes out = {static_cast<std::uint8_t>(character != 0 ? 0x06 : 0x05)};
  test::put16(out, depth);
  if (character != 0) test::put16(out, character);
  test::put_matrix(out, {0x10000, 0x10000, 0, 0, tx, ty});
  return out;
}

Bytes sprite(std::uint16_t id) {
  Bytes tags;
  for (int f = 0; f < kFrames; ++f) {
    for (int d = 1; d <= kDepths; ++d) {
      const auto depth = static_cast<std::uint16_t>(d);
      put_tag(tags, swf::tag_code::place_object2,
              place(depth, f == 0 ? static_cast<std::uint16_t>(d) : std::uint16_t{0}, d * 40 + f * 7, f * 3 - d));
    }
    put_tag(tags, swf::tag_code::show_frame, {});
  }
  put_tag(tags, swf::tag_code::end, {});
  Bytes out;
  test::put16(out, id);
  test::put16(out, kFrames);
  out.insert(out.end(), tags.begin(), tags.end());
  return out;
}

swf::SwfFile& game_swf() {
  static auto* file = [] {
    auto* swf = new swf::SwfFile();
    swf->header.version = 14;
    swf->header.frame_count = 1;
    swf->header.frame_rate = 30 << 8;
    swf->header.frame_size = swf::Rect{0, 21760, 0, 12240};
    for (const auto& [code, data] : bench::corpus().tags) put_tag(swf->data, code, data);
    for (int s = 0; s < kSprites; ++s) put_tag(swf->data, swf::tag_code::define_sprite, sprite(static_cast<std::uint16_t>(6000 + s)));
    put_tag(swf->data, swf::tag_code::show_frame, {});
    put_tag(swf->data, swf::tag_code::end, {});
    swf->tags = *swf::parse_tag_list(swf->data, 0, swf->data.size());
    return swf;
  }();
  return *file;
}

// The process's resident bytes, from the kernel's page counts.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * platform::page_size();
}

// Resident growth per library kept alive: a first one takes up the memory the set-up freed,
// the growth of two more is measured.
double library_resident_bytes(const swf::SwfFile& swf) {
  auto warm = flash::build_asset_library(swf);
  const std::size_t before = resident_bytes();
  auto kept1 = flash::build_asset_library(swf);
  auto kept2 = flash::build_asset_library(swf);
  const std::size_t after = resident_bytes();
  return static_cast<double>(after > before ? after - before : 0) / 2;
}

void BM_LoadAssetLibrary(benchmark::State& state) {
  const swf::SwfFile& swf = game_swf();
  // Measured on the first run only: later runs reuse the memory earlier ones freed.
  static const double per_library = library_resident_bytes(swf);
  for (auto _ : state) {
    auto lib = flash::build_asset_library(swf);
    if (!lib) {
      state.SkipWithError(lib.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(lib);
    state.PauseTiming();
    lib->reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * swf.data.size()));
  state.counters["resident_bytes_per_byte"] = per_library / static_cast<double>(swf.data.size());
  state.counters["swf_bytes"] = static_cast<double>(swf.data.size());
}
BENCHMARK(BM_LoadAssetLibrary)->Unit(benchmark::kMillisecond);

// The reference: inflating the same body, compressed at level 6.
void BM_LoadAssetLibraryInflateReference(benchmark::State& state) {
  const Bytes& plain = game_swf().data;
  uLongf packed_size = compressBound(plain.size());
  Bytes packed(packed_size);
  compress2(packed.data(), &packed_size, plain.data(), plain.size(), 6);
  packed.resize(packed_size);
  Bytes out(plain.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK || n != plain.size())
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_LoadAssetLibraryInflateReference)->Unit(benchmark::kMillisecond);

// The 20 fonts of the corpus and 20 more, looked up in a fixed mixed order.
struct FontLookups {
  swf::SwfFile swf;
  std::unique_ptr<flash::AssetLibrary> library;
  std::vector<std::uint16_t> ids;
};

const FontLookups& font_lookups() {
  static auto* f = [] {
    auto* f = new FontLookups();
    f->swf.header.version = 14;
    std::uint16_t id = 3000;
    for (const auto& [code, data] : bench::corpus().tags) {
      if (code != swf::tag_code::define_font3) continue;
      for (std::uint16_t copy = 0; copy < 2; ++copy) {
        Bytes renumbered = data;
        renumbered[0] = static_cast<std::uint8_t>(id);
        renumbered[1] = static_cast<std::uint8_t>(id >> 8);
        put_tag(f->swf.data, code, renumbered);
        f->ids.push_back(id);
        id = static_cast<std::uint16_t>(id + 7);
      }
    }
    f->swf.tags = *swf::parse_tag_list(f->swf.data, 0, f->swf.data.size());
    f->library = std::move(*flash::build_asset_library(f->swf));
    f->library->prepare_all_fonts();
    std::vector<std::uint16_t> mixed;
    for (std::size_t i = 0; i < 1024; ++i) mixed.push_back(f->ids[(i * 17 + i / 40) % f->ids.size()]);
    f->ids = mixed;
    return f;
  }();
  return *f;
}

void BM_FontDataLookup(benchmark::State& state) {
  const FontLookups& f = font_lookups();
  const flash::AssetLibrary& lib = *f.library;
  for (auto _ : state) {
    for (const std::uint16_t id : f.ids) benchmark::DoNotOptimize(lib.font_data(id));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.ids.size()));
}
BENCHMARK(BM_FontDataLookup);

// The reference: one flat hash map probe per id, the map reached through a pointer as the
// library is.
void BM_FontDataLookupHashReference(benchmark::State& state) {
  const FontLookups& f = font_lookups();
  static auto* shared = new absl::flat_hash_map<std::uint16_t, const flash::FontRecord*>();
  for (const std::uint16_t id : f.ids) shared->emplace(id, f.library->font_data(id));
  const auto& map = *shared;
  for (auto _ : state) {
    for (const std::uint16_t id : f.ids) {
      const auto it = map.find(id);
      benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.ids.size()));
}
BENCHMARK(BM_FontDataLookupHashReference);

}  // namespace
