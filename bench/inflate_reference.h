#pragma once

// The reference that loading benchmarks compare with: zlib inflating the same bytes,
// compressed at level 6, which the launch pays for a compressed file anyway.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace orv::bench {

inline void run_inflate_reference(benchmark::State& state, const std::vector<std::uint8_t>& plain) {
  uLongf packed_size = compressBound(plain.size());
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, plain.data(), plain.size(), 6);
  packed.resize(packed_size);
  std::vector<std::uint8_t> out(plain.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK || n != plain.size())
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

}  // namespace orv::bench
