// A cache-hit launch of a large SWF (24 MiB of tag data, CWS and ZWS) against its parts: the SWF's
// SHA-256 and its decompression must overlap, so the launch costs about the slower of the two
// plus the module read, not their sum. Also module encoding and decoding on a 20 MB module.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "abi/fnv1a.h"
#include "platform/process.h"
#include "runtime/startup/launch.h"
#include "runtime/startup/module_file.h"
#include "runtime/startup/sha256.h"
#include "support/abc_builder.h"
#include "swf/swf_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using orv::abi::NativeModule;

constexpr std::size_t kAssetBytes = std::size_t{24} << 20;

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void long_tag(Bytes& b, std::uint16_t code, const Bytes& data) {
  put16(b, code << 6 | 0x3F);
  put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// The shape of a large game's ABC, which the cached module must match: its methods (eight bytes
// of code each) and classes.
constexpr std::uint32_t kGameMethods = 20000;
constexpr std::uint32_t kGameClasses = 2000;

Bytes game_abc() {
  orv::test::AbcBuilder b;
  const std::vector<std::uint8_t> body = {0xD0, 0x30, 0x02, 0x02, 0x02, 0x02, 0x02, 0x47};
  for (std::uint32_t c = 0; c < kGameClasses; ++c) {
    orv::test::InstanceSpec instance;
    instance.name = b.public_name("C" + std::to_string(c));
    instance.iinit = b.method_with_body(body);
    orv::test::ClassSpec klass;
    klass.cinit = b.method_with_body(body);
    b.add_class(instance, klass);
  }
  std::uint32_t init = 0;
  for (std::uint32_t m = 2 * kGameClasses; m < kGameMethods; ++m) init = b.method_with_body(body);
  b.script(init);
  return b.bytes();
}

// Frame header and tags: binary data shaped like a game's assets (half already compressed, half
// plain), the ABC block and the document class.
Bytes swf_body() {
  Bytes body = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 30, 1, 0};  // rect, rate, frames
  std::mt19937_64 rng(7);
  for (std::size_t done = 0; done < kAssetBytes; done += 1 << 20) {
    Bytes asset = {1, 0, 0, 0, 0, 0};  // character id, reserved
    for (int i = 0; i < (1 << 20); i += 8) {
      const std::uint64_t r = rng();
      for (int k = 0; k < 8; ++k) asset.push_back(i < (1 << 19) ? static_cast<std::uint8_t>(r >> (8 * k)) : "asset text "[(i + k) % 11]);
    }
    long_tag(body, 87, asset);
  }
  Bytes abc_tag = {1, 0, 0, 0, 0};  // flags, empty name
  const Bytes abc = game_abc();
  abc_tag.insert(abc_tag.end(), abc.begin(), abc.end());
  long_tag(body, 82, abc_tag);
  Bytes symbols = {1, 0, 0, 0, 'M', 'a', 'i', 'n', 0};
  long_tag(body, 76, symbols);
  put16(body, 1 << 6);  // ShowFrame
  put16(body, 0);       // End
  return body;
}

Bytes cws(const Bytes& body) {
  Bytes out = {'C', 'W', 'S', 14};
  put32(out, static_cast<std::uint32_t>(body.size() + 8));
  uLongf size = compressBound(body.size());
  out.resize(8 + size);
  compress2(out.data() + 8, &size, body.data(), body.size(), 6);
  out.resize(8 + size);
  return out;
}

Bytes zws(const Bytes& body) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5];
  lzma_properties_encode(&filters[0], props);
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&ls, filters) != LZMA_OK) return {};
  Bytes packed(body.size() + body.size() / 2 + 1024);
  ls.next_in = body.data();
  ls.avail_in = body.size();
  ls.next_out = packed.data();
  ls.avail_out = packed.size();
  const bool done = lzma_code(&ls, LZMA_FINISH) == LZMA_STREAM_END;
  packed.resize(packed.size() - ls.avail_out);
  lzma_end(&ls);
  if (!done) return {};
  Bytes out = {'Z', 'W', 'S', 14};
  put32(out, static_cast<std::uint32_t>(body.size() + 8));
  put32(out, static_cast<std::uint32_t>(packed.size()));
  out.insert(out.end(), props, props + 5);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

const Bytes& swf_file(bool lzma) {
  static const Bytes body = swf_body();
  static const Bytes files[2] = {cws(body), zws(body)};
  return files[lzma];
}

// A module of the size a large game translates to: 16 MiB of code, 20,000 methods, 400,000
// relocations, 2,000 classes.
NativeModule large_module(std::uint64_t abc_hash) {
  NativeModule m;
  m.abc_hash = abc_hash;
  m.code.assign(std::size_t{16} << 20, 0xCC);
  for (std::uint32_t i = 0; i < kGameMethods; ++i) m.method_offsets.push_back(i * 832);
  for (std::uint32_t i = 0; i < 400000; ++i) m.relocations.push_back({i * 40, orv::abi::RelocKind::kImport, i % 72});
  for (std::uint64_t c = 0; c < kGameClasses; ++c) m.class_layout_hashes.emplace_back(c, ~c);
  m.site_count = 100000;
  m.find_cache_count = 20000;
  return m;
}

void BM_SwfSha256(benchmark::State& state) {
  const Bytes& file = swf_file(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orv::startup::hash_swf_bytes(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_SwfSha256)->ArgName("zws")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SwfDecompressAndParse(benchmark::State& state) {
  const Bytes& file = swf_file(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orv::swf::read_swf(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kAssetBytes)));
}
BENCHMARK(BM_SwfDecompressAndParse)->ArgName("zws")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExecutableSha256(benchmark::State& state) {
  const auto exe = orv::platform::executable_path();
  for (auto _ : state) benchmark::DoNotOptimize(orv::startup::hash_file(*exe));
  state.SetLabel(std::to_string(fs::file_size(*exe) >> 20) + " MiB");
}
BENCHMARK(BM_ExecutableSha256)->Unit(benchmark::kMillisecond);

// Everything up to "module ready" on a hit: read, hashes beside the decompression, tag walk,
// module read and decode (the bench binary stands in for the program).
void BM_LaunchCacheHit(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("orv-launch-bench-" + std::to_string(orv::platform::process_id()));
  fs::create_directories(dir);
  const Bytes& file = swf_file(state.range(0));
  std::ofstream(dir / "game.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  orv::startup::LaunchHost host = orv::startup::process_launch_host(
      [](std::span<const std::uint8_t> abc, std::uint64_t, orv::abi::TranslateProgress&)
          -> std::expected<NativeModule, std::string> { return large_module(orv::abi::fnv1a_64(abc)); });
  host.cache_folders = [dir] { return std::vector<fs::path>{dir / "cache"}; };
  host.write_err = [](std::string_view) {};
  orv::startup::StartOptions options;
  options.swf_path = dir / "game.swf";
  if (!orv::startup::launch(options, host)) state.SkipWithError("first launch failed");
  int translations = 0;
  host.translate = [&](std::span<const std::uint8_t>, std::uint64_t, orv::abi::TranslateProgress&)
      -> std::expected<NativeModule, std::string> {
    ++translations;
    return std::unexpected(std::string("no cache hit"));
  };
  for (auto _ : state) {
    auto game = orv::startup::launch(options, host);
    if (!game) state.SkipWithError(game.error().c_str());
    benchmark::DoNotOptimize(game);
  }
  if (translations) state.SkipWithError("translated on a hit");
  fs::remove_all(dir);
}
BENCHMARK(BM_LaunchCacheHit)->ArgName("zws")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ModuleToBytes(benchmark::State& state) {
  const NativeModule m = large_module(1);
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = orv::startup::module_to_bytes(m);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ModuleToBytes)->Unit(benchmark::kMillisecond);

void BM_ModuleFromBytes(benchmark::State& state) {
  const Bytes bytes = orv::startup::module_to_bytes(large_module(1));
  for (auto _ : state) benchmark::DoNotOptimize(orv::startup::module_from_bytes(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModuleFromBytes)->Unit(benchmark::kMillisecond);

// What a hit adds to the decode: parsing the game's ABC and checking the module against it.
void BM_ModuleCheckAgainstAbc(benchmark::State& state) {
  const Bytes abc = game_abc();
  const NativeModule m = large_module(1);
  for (auto _ : state) {
    auto parsed = orv::swf::parse_abc(abc);
    if (!parsed || !orv::startup::check_module_against_abc(m, *parsed)) state.SkipWithError("module does not fit");
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ModuleCheckAgainstAbc)->Unit(benchmark::kMillisecond);

// The reference for both: copying the file's bytes into a fresh buffer.
void BM_ModuleBytesCopy(benchmark::State& state) {
  const Bytes bytes = orv::startup::module_to_bytes(large_module(1));
  for (auto _ : state) {
    Bytes copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModuleBytesCopy)->Unit(benchmark::kMillisecond);

}  // namespace
