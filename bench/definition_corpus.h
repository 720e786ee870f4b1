/*
 * Builds one in-memory set of encoded tags on the first call to corpus() and hands the same const
 * object to later callers. Shapes, fonts and texts are filled in as definition structs, encoded by
 * the test writers, and stored with their tag codes. A single fixed-seed generator feeds the shape
 * outlines first and the glyph outlines after them, so an extra draw early on changes every
 * outline that follows.
 */
#pragma once

// The synthetic game file's definition tags, shared by the benchmarks that read them: 2,000
// DefineShape3 of 300 edges with solid, gradient and bitmap fills, 20 DefineFont3 of 200 glyphs
// and 1,000 DefineText2.

#include <cstdint>
#include <utility>
#include <vector>

#include "support/shape_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_shape.h"
#include "swf/tags_text.h"

namespace orv::bench {

using Bytes = std::vector<std::uint8_t>;

struct Lcg {
  std::uint32_t s = 12345;
  // Returns a value from -range to range inclusive: next(600) takes the remainder by 1201, 0 to
  // 1200, and subtracts 600. The low 8 bits are dropped because they repeat with short periods in
  // a generator that wraps at 2^32. The first next(4000) from the seed gives 6258 - 4000 = 2258.
  std::int32_t next(std::int32_t range) {
    s = s * 1664525u + 1013904223u;
    return static_cast<std::int32_t>((s >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
  }
};

// An outline of `edges` edges, one curve in two, with deltas of a few hundred twips.
inline std::vector<swf::ShapeRecord> outline(Lcg& rng, int edges, std::int32_t range) {
  std::vector<swf::ShapeRecord> r = {test::move_to(rng.next(4000), rng.next(4000)), test::set_styles(1, 2, 1)};
  for (int i = 0; i < edges; ++i) {
    if (i % 2)
      r.push_back(test::curve_by(rng.next(range), rng.next(range), rng.next(range), rng.next(range)));
    else
      r.push_back(test::line_by(rng.next(range), rng.next(range)));
  }
  // Holds edges + 2 records, the move and the style change coming first: 302 for a shape, 26 for a
  // glyph.
  return r;
}

struct Corpus {
  std::vector<std::pair<std::uint16_t, Bytes>> tags;
  std::size_t bytes = 0;
};

// The first caller pays for the whole build, so call this before a timed loop.
inline const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    Lcg rng;
    for (int i = 0; i < 2000; ++i) {
      swf::ShapeDefinition s;
      // Ids must not overlap between kinds: shapes take 1 to 2000, fonts 3000 to 3019, texts 4000
      // to 4999.
      s.id = static_cast<std::uint16_t>(i + 1);
      s.version = 3;
      s.bounds = swf::Rect{-4000, 4000, -4000, 4000};
      s.fill_styles.push_back(test::solid_fill(200, 10, 10, 255));
      swf::FillStyle g;
      g.kind = swf::FillStyle::Kind::radial_gradient;
      g.matrix = swf::Matrix{0x4000, 0x4000, 0, 0, 100, 200};
      g.record_count = 3;
      // The ratios are 0, 127 and 254, which still fit a byte; the loop bound must match
      // record_count.
      for (unsigned k = 0; k < 3; ++k) g.records[k] = swf::GradientRecord{static_cast<std::uint8_t>(k * 127), 255, 128, 0, 255};
      s.fill_styles.push_back(g);
      swf::FillStyle b;
      b.kind = swf::FillStyle::Kind::bitmap;
      b.bitmap_id = 9000;
      b.matrix = swf::Matrix{20 << 16, 20 << 16, 0, 0, 0, 0};
      s.fill_styles.push_back(b);
      s.line_styles.push_back(swf::LineStyle{40, test::solid_fill(0, 0, 0, 255), 0, 0});
      s.records = outline(rng, 300, 600);
      c.tags.emplace_back(swf::tag_code::define_shape3, test::define_shape_data(s));
    }
    for (int i = 0; i < 20; ++i) {
      swf::FontDefinition f;
      f.id = static_cast<std::uint16_t>(3000 + i);
      f.version = 3;
      f.flags = swf::FontDefinition::flag_wide_codes | swf::FontDefinition::flag_wide_offsets;
      f.name = "GameFont";
      swf::FontLayout& l = f.layout.emplace();
      for (int k = 0; k < 200; ++k) {
        // The four lists grow together, one entry per glyph, with codes rising from 32 to 231.
        f.glyphs.push_back(outline(rng, 24, 300));
        f.codes.push_back(static_cast<std::uint16_t>(32 + k));
        l.advances.push_back(600);
        l.bounds.push_back(swf::Rect{0, 600, -800, 200});
      }
      c.tags.emplace_back(swf::tag_code::define_font3, test::define_font_data(f));
    }
    for (int i = 0; i < 1000; ++i) {
      swf::StaticTextDefinition t;
      t.id = static_cast<std::uint16_t>(4000 + i);
      t.version = 2;
      t.bounds = swf::Rect{0, 4000, 0, 600};
      for (int r = 0; r < 3; ++r) {
        swf::TextRecord rec;
        rec.font_id = 3000;
        rec.height = 240;
        rec.color = swf::TextColor{0, 0, 0, 255};
        rec.y_offset = static_cast<std::int16_t>(240 * r);
        // The remainder keeps the index inside font 3000's 200 glyphs: i = 190, k = 15 gives 5.
        for (int k = 0; k < 20; ++k) rec.glyphs.push_back({static_cast<std::uint32_t>((i + k) % 200), 120 + k});
        t.records.push_back(rec);
      }
      c.tags.emplace_back(swf::tag_code::define_text2, test::define_text_data(t));
    }
    for (const auto& [code, data] : c.tags) c.bytes += data.size();
    return c;
  }();
  return c;
}

}  // namespace orv::bench
