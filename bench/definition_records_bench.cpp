// Parsing the definition records of a synthetic game file (2,000 DefineShape3 of 300 edges with
// solid, gradient and bitmap fills; 20 DefineFont3 of 200 glyphs; 1,000 DefineText2) from
// memory, against zlib inflating the same bytes compressed at level 6, which the launch pays
// anyway. Both report bytes/s of definition data; the parse also reports the heap bytes its
// records take per edge.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "definition_corpus.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_shape.h"
#include "swf/tags_text.h"

namespace {

using namespace orv;
using bench::Bytes;
using bench::Corpus;
using bench::corpus;

bool parse(std::uint16_t code, std::span<const std::uint8_t> data) {
  switch (code) {
    case swf::tag_code::define_shape3: {
      auto r = swf::parse_define_shape(code, data);
      benchmark::DoNotOptimize(r);
      return r.has_value();
    }
    case swf::tag_code::define_font3: {
      auto r = swf::parse_define_font(code, data);
      benchmark::DoNotOptimize(r);
      return r.has_value();
    }
    default: {
      auto r = swf::parse_define_text(code, data);
      benchmark::DoNotOptimize(r);
      return r.has_value();
    }
  }
}

void BM_ParseDefinitionRecords(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const auto& [code, data] : c.tags)
      if (!parse(code, data)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  // The heap the shapes' and glyphs' records take, per record (nearly all of them edges).
  std::size_t records = 0, heap = 0;
  for (const auto& [code, data] : c.tags) {
    if (code == swf::tag_code::define_shape3) {
      auto s = swf::parse_define_shape(code, data);
      records += s->records.size();
      heap += s->records.capacity() * sizeof(swf::ShapeRecord);
    } else if (code == swf::tag_code::define_font3) {
      auto f = swf::parse_define_font(code, data);
      for (const auto& g : f->glyphs) {
        records += g.size();
        heap += g.capacity() * sizeof(swf::ShapeRecord);
      }
    }
  }
  state.counters["record_bytes"] = static_cast<double>(sizeof(swf::ShapeRecord));
  state.counters["heap_bytes_per_record"] = static_cast<double>(heap) / static_cast<double>(records);
}
BENCHMARK(BM_ParseDefinitionRecords)->Unit(benchmark::kMillisecond);

// The reference: inflating the same definition bytes, compressed at level 6.
void BM_ParseDefinitionRecordsInflateReference(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes plain;
  plain.reserve(c.bytes);
  for (const auto& [code, data] : c.tags) plain.insert(plain.end(), data.begin(), data.end());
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
BENCHMARK(BM_ParseDefinitionRecordsInflateReference)->Unit(benchmark::kMillisecond);

}  // namespace
