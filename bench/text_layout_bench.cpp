// Text fields beside plain loops doing the bare work: laying out a long wrapped field with an
// embedded font against summing the same advances from a flat array with the same wrap tests,
// turning HTML into text against decoding the same UTF-8 into code points, and setTextFormat
// over a range of a text of many runs against copying one format per code unit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "drawing_hooks_once.h"
#include "abi/utf8.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/html_text.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/text_field_data.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/textfield.h"
#include "runtime/drawing/textfield_natives.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/installer.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace {

using orv::abi::Value;
namespace drawing = orv::drawing;
namespace flash = orv::flash;

constexpr std::size_t kUnits = 20'000;
constexpr double kWidth = 304;  // wraps at 300

// One embedded font: a glyph for every lower-case letter and the space, of varied widths.
struct BenchFont {
  std::vector<flash::FontListing> entries{{"Bench", false, false, 1}};
  flash::FontRecord record;
  BenchFont() {
    record.id = 1;
    record.em_square = 1024;
    record.ascent = 800;
    record.descent = 200;
    // A glyph's index is the size of `advances` before its own advance is pushed, so the two
    // statements must keep their order: 'a' gets index 0 and advance 400, 'z' index 25 and 975,
    // the space index 26.
    for (char16_t c = u'a'; c <= u'z'; ++c) {
      record.glyph_of_code[c] = static_cast<std::uint32_t>(record.advances.size());
      record.advances.push_back(400 + 23 * (c - u'a'));
    }
    record.glyph_of_code[u' '] = static_cast<std::uint32_t>(record.advances.size());
    record.advances.push_back(256);
  }
};

// Never deleted, so the span and the record pointer handed out by the font source stay valid until
// the process ends.
BenchFont& bench_font() {
  static auto* f = new BenchFont();
  return *f;
}

// Installs the two callbacks of the font source: the list of fonts, and the record for an id,
// which is ignored as there is just one. A benchmark that calls this resets the source at its end,
// so the font doesn't leak into the next one.
void use_bench_font() {
  drawing::set_text_font_source({[] { return std::span<const flash::FontListing>(bench_font().entries); },
                                 [](std::uint16_t) -> const flash::FontRecord* { return &bench_font().record; }});
}

// Words of 2 to 9 letters separated by single spaces.
std::u16string words(std::size_t n) {
  std::u16string t;
  // A fixed seed gives the same text in every run, so the layout and its reference break the same
  // words.
  std::uint32_t seed = 12345;
  while (t.size() < n) {
    // Unsigned arithmetic wraps, which the generator relies on. The first step gives 3554416254;
    // its upper half modulo 8 is 4, so the first word has 6 letters and starts with 'r'.
    seed = seed * 1103515245 + 12345;
    const std::size_t len = 2 + (seed >> 16) % 8;
    // The shift is at most 11, well inside 32 bits. The size test cuts the last word short, so the
    // text has exactly n units.
    for (std::size_t i = 0; i < len && t.size() < n; ++i) t.push_back(static_cast<char16_t>(u'a' + (seed >> (i + 3)) % 26));
    if (t.size() < n) t.push_back(u' ');
  }
  return t;
}

drawing::TextFieldData wrapped_field() {
  drawing::TextFieldData d;
  d.text = words(kUnits);
  d.width = kWidth;
  d.word_wrap = true;
  const double sizes[3] = {10, 12, 14};
  for (int k = 0; k < 3; ++k) {
    drawing::FormatRun r;
    // A run stores only its end and starts where the one before it ended. The ends are 6666, 13333
    // and 20000, so the last run closes exactly at the end of the text.
    r.end = static_cast<std::uint32_t>(kUnits * (k + 1) / 3);
    r.format.font = "Bench";
    r.format.size = sizes[k];
    r.format.letter_spacing = k == 2 ? 0.5 : 0;
    d.runs.push_back(r);
  }
  return d;
}

void BM_LayoutWrapped(benchmark::State& state) {
  use_bench_font();
  drawing::TextFieldData d = wrapped_field();
  for (auto _ : state) {
    // Set again before each pass, because a finished layout must not count as still current in the
    // next one.
    d.layout_dirty = true;
    drawing::layout_text(d);
    benchmark::DoNotOptimize(d.lines.data());
  }
  // The reference reports the same counter; equal numbers show that both loops broke the text into
  // as many lines.
  state.counters["lines"] = static_cast<double>(d.lines.size());
  state.SetItemsProcessed(state.iterations() * kUnits);
  drawing::set_text_font_source({});
}
BENCHMARK(BM_LayoutWrapped);

// The same breaks from advances looked up in advance: one add and one comparison per code unit.
void BM_LayoutWrappedReference(benchmark::State& state) {
  use_bench_font();
  const drawing::TextFieldData d = wrapped_field();
  std::vector<double> advance(kUnits);
  // Format lookup, glyph lookup and letter spacing are all settled here, outside the timed loop.
  for (std::size_t i = 0; i < kUnits; ++i) {
    const drawing::CharFormat& f = drawing::format_at(d, i);
    advance[i] = drawing::glyph_advance(f, &bench_font().record, d.text[i]) + f.letter_spacing;
  }
  const std::u16string& text = d.text;
  // Taking 4 off the field width gives the 300 pixels at which lines wrap.
  const double limit = kWidth - 4;
  std::vector<drawing::TextLine> lines;
  for (auto _ : state) {
    lines.clear();
    std::uint32_t p = 0;
    const auto n = static_cast<std::uint32_t>(kUnits);
    while (p < n) {
      const std::uint32_t s = p;
      // `total` counts every unit, `kept` stops at the last non-space so trailing spaces don't
      // widen a line, and `kept_at_space` is `kept` as it was at the latest break point.
      double total = 0, kept = 0, kept_at_space = 0;
      std::uint32_t last_space = 0, end = n;
      double width = 0;
      bool broke = false;
      for (std::uint32_t i = s; i < n; ++i) {
        total += advance[i];
        // The test on i lets each line take at least one unit, even one wider than the limit;
        // without it the outer loop could stand still.
        if (i > s && total > limit) {
          // The line keeps the space it breaks at. If "ab cd" overflows at 'd', index 4, the last
          // space is 2, so the line ends at 3 with the width of "ab" and the next starts at 'c'.
          // With no space, the word is cut at i.
          end = last_space != 0 ? last_space + 1 : i;
          width = last_space != 0 ? kept_at_space : kept;
          broke = true;
          break;
        }
        if (text[i] == u' ') {
          // A space that opens a line is no break point, so a recorded index is at least 1 and 0
          // can mean none.
          if (i > s) {
            last_space = i;
            kept_at_space = kept;
          }
        } else {
          kept = total;
        }
      }
      if (!broke) width = kept;
      lines.push_back({s, end, width, 0, 0, 0});
      p = end;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetItemsProcessed(state.iterations() * kUnits);
  drawing::set_text_font_source({});
}
BENCHMARK(BM_LayoutWrappedReference);

// 64 KB of paragraphs with tags, entities and a few non-ASCII letters.
const std::string& tagged_text() {
  static const std::string html = [] {
    // The hex escapes are the UTF-8 bytes of an accented e and the euro sign. A hex escape runs on
    // over any hex digits, so the character after each must not be one.
    const std::string para =
        "<p align=\"left\"><font face=\"Bench\" size=\"12\">Some <b>bold</b> and <i>italic</i> words &amp; "
        "a gem\xC3\xA9 \xE2\x82\xAC&nbsp;price,<br/>then the rest of the line goes on for a while</font></p>\n";
    std::string s;
    while (s.size() < 65536) s += para;
    return s;
  }();
  return html;
}

void BM_HtmlToText(benchmark::State& state) {
  const std::string& html = tagged_text();
  for (auto _ : state) {
    std::string text = drawing::html_to_text(html);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tagged_text().size()));
}
BENCHMARK(BM_HtmlToText);

void BM_HtmlToTextReference(benchmark::State& state) {
  const std::string& html = tagged_text();
  for (auto _ : state) {
    std::u32string points;
    // A code point takes at least one byte, so the byte count is enough room and the loop doesn't
    // reallocate.
    points.reserve(html.size());
    // The decoder moves `i` past each code point it reads; nothing else advances the loop.
    std::size_t i = 0;
    while (i < html.size()) points.push_back(orv::abi::decode_utf8_at(html, i));
    benchmark::DoNotOptimize(points.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tagged_text().size()));
}
BENCHMARK(BM_HtmlToTextReference);

// A text field object whose text holds 100 runs of alternating sizes.
Value many_run_field() {
  orv::object::AsClass* cls = flash::flash_classes().text_field;
  orv::object::ObjectKind kind = orv::object::ObjectKind::kPlain;
  orv::object::ObjectPayload payload;
  // Fills in the kind and payload that new_object takes below, so it has to run first.
  drawing::alloc_text_field(&kind, &payload, cls, 0);
  orv::object::AsObject* o = orv::object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  drawing::TextFieldData& d = *drawing::expect_text_field(orv::object::object_value(o)).value();
  drawing::set_field_text(d, words(kUnits));
  // The runs are replaced after the text is set: 100 runs of 200 units, the last ending at 20000.
  // Sizes 10 and 11 alternate, so no two neighbours are equal.
  d.runs.clear();
  for (std::uint32_t k = 0; k < 100; ++k) {
    drawing::FormatRun r;
    r.end = static_cast<std::uint32_t>(kUnits * (k + 1) / 100);
    r.format.size = 10 + (k % 2);
    d.runs.push_back(r);
  }
  return orv::object::object_value(o);
}

// Sets just `bold`; the other properties keep the defaults of the class.
Value bold_format() {
  orv::object::AsClass* cls = flash::flash_classes().text_format;
  orv::object::AsObject* f = orv::object::new_object(cls, cls->instance_traits.slot_defaults, orv::object::ObjectKind::kPlain);
  (void)orv::object::set_property(orv::object::object_value(f), orv::object::intern_str("bold"),
                                  orv::object::NamespaceSelector::of(orv::object::NS_PUBLIC), orv::abi::kTrue, nullptr,
                                  false);
  return orv::object::object_value(f);
}

void BM_SetTextFormatRange(benchmark::State& state) {
  // Must come before the field and the format are made, as both are built from the installed flash
  // classes.
  orv::bench::install_drawing_once();
  const Value field = many_run_field();
  drawing::TextFieldData& d = *drawing::expect_text_field(field).value();
  const std::vector<drawing::FormatRun> runs = d.runs;
  // The range bounds 6666 and 13333 both fall inside a run (6600 to 6800 and 13200 to 13400), not
  // on an edge between two.
  const Value args[3] = {bold_format(), orv::abi::box_int(kUnits / 3), orv::abi::box_int(2 * kUnits / 3)};
  for (auto _ : state) {
    // Restores the original runs, since the call before has changed them and later passes would
    // otherwise format text that is already bold. This copy is part of the measured time.
    d.runs = runs;
    const orv::abi::NativeResult r = drawing::text_field_set_text_format(field, args, 3);
    benchmark::DoNotOptimize(r);
  }
  state.counters["runs"] = static_cast<double>(d.runs.size());
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_SetTextFormatRange);

void BM_SetTextFormatRangeReference(benchmark::State& state) {
  const std::vector<drawing::CharFormat> from(kUnits);
  // Allocated once, so the loop only assigns formats to existing elements.
  std::vector<drawing::CharFormat> to(kUnits);
  for (auto _ : state) {
    std::copy(from.begin(), from.end(), to.begin());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_SetTextFormatRangeReference);

}  // namespace
