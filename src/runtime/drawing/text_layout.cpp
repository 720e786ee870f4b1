#include "runtime/drawing/text_layout.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "absl/container/flat_hash_map.h"

namespace orv::drawing {

namespace {

using flash::FontListing;
using flash::FontRecord;

constexpr std::size_t kPage = 256;

// A font's glyph advances by code unit, in font units, NaN where it has no glyph: two loads per
// code unit instead of a hash lookup.
struct AdvanceTable {
  std::array<const double*, kPage> pages{};
  std::vector<std::unique_ptr<double[]>> owned;
};

const double* no_glyph_page() {
  static const double* page = [] {
    auto* p = new double[kPage];  // never freed: tables everywhere point at it
    for (std::size_t i = 0; i < kPage; ++i) p[i] = std::numeric_limits<double>::quiet_NaN();
    return p;
  }();
  return page;
}

std::unique_ptr<AdvanceTable> build_table(const FontRecord& font) {
  auto t = std::make_unique<AdvanceTable>();
  t->pages.fill(no_glyph_page());
  std::array<double*, kPage> writable{};
  for (const auto& [code, glyph] : font.glyph_of_code) {
    double*& page = writable[code >> 8];
    if (page == nullptr) {
      t->owned.push_back(std::make_unique<double[]>(kPage));
      page = t->owned.back().get();
      for (std::size_t i = 0; i < kPage; ++i) page[i] = std::numeric_limits<double>::quiet_NaN();
      t->pages[code >> 8] = page;
    }
    // A glyph without a recorded advance has none.
    page[code & 0xFF] = glyph < font.advances.size() ? font.advances[glyph] : 0.0;
  }
  return t;
}

struct FontState {
  TextFontSource source;
  // Font records are never freed while their source is installed, so their addresses key this.
  absl::flat_hash_map<const FontRecord*, std::unique_ptr<AdvanceTable>> tables;
};

FontState& font_state() {
  static auto* s = new FontState();  // never destroyed
  return *s;
}

std::span<const FontListing> entries_of_source() {
  const FontState& s = font_state();
  if (s.source.entries != nullptr) return s.source.entries();
  if (!flash::asset_library_loaded()) return {};
  return flash::asset_library().fonts;
}

const FontRecord* font_record(std::uint16_t id) {
  const FontState& s = font_state();
  if (s.source.record != nullptr) return s.source.record(id);
  if (!flash::asset_library_loaded()) return nullptr;
  return flash::asset_library().font_data(id);
}

const AdvanceTable& advance_table(const FontRecord& font) {
  std::unique_ptr<AdvanceTable>& t = font_state().tables[&font];
  if (t == nullptr) t = build_table(font);
  return *t;
}

// What the walk needs of one run, resolved once per layout.
struct RunMetrics {
  std::uint32_t end = 0;
  const CharFormat* format = nullptr;
  const FontRecord* font = nullptr;
  const AdvanceTable* table = nullptr;
  double size = 0;
  double em = 1;
  double half = 0;  // the advance without a glyph
  double letter_spacing = 0;
};

RunMetrics run_metrics(std::uint32_t end, const CharFormat& f, const FontRecord* font) {
  RunMetrics m;
  m.end = end;
  m.format = &f;
  m.font = font;
  m.table = font != nullptr ? &advance_table(*font) : nullptr;
  m.size = f.size;
  m.em = font != nullptr ? font->em_square : 1;
  m.half = f.size * 0.5;
  m.letter_spacing = f.letter_spacing;
  return m;
}

// One entry per run, then the default format for what lies beyond the runs. Runs in the same
// face share one font search.
void resolve_runs(const TextFieldData& d, std::vector<RunMetrics>& out) {
  out.clear();
  const CharFormat* last = nullptr;
  const FontRecord* last_font = nullptr;
  const auto font_for = [&](const CharFormat& f) {
    if (last == nullptr || last->font != f.font || last->bold != f.bold || last->italic != f.italic) {
      last_font = lookup_font(f);
    }
    last = &f;
    return last_font;
  };
  for (const FormatRun& r : d.runs) out.push_back(run_metrics(r.end, r.format, font_for(r.format)));
  out.push_back(run_metrics(std::numeric_limits<std::uint32_t>::max(), d.default_format, font_for(d.default_format)));
}

// The first entry whose end is above i.
std::size_t run_index(const std::vector<RunMetrics>& runs, std::size_t i) {
  std::size_t lo = 0, hi = runs.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (runs[mid].end > i) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

inline double advance_in(const RunMetrics& m, char16_t c) {
  double a = m.half;
  if (m.table != nullptr) {
    const double g = m.table->pages[c >> 8][c & 0xFF];
    if (g == g) a = g * m.size / m.em;
  }
  return a + m.letter_spacing;
}

struct LineEnd {
  std::uint32_t end;
  double width;
};

// One line from s within the paragraph ending at e (s < e). The width is the running sum at
// the last code unit that is no space, which is the sum of the line without its trailing
// spaces taken in the same order.
LineEnd walk_line(const TextFieldData& d, const std::vector<RunMetrics>& runs, std::uint32_t s, std::uint32_t e,
                  double limit) {
  const char16_t* text = d.text.data();
  std::size_t r = run_index(runs, s);
  const RunMetrics* m = &runs[r];
  const bool wrap = d.word_wrap;
  double total = 0;
  double kept = 0;  // the sum through the last code unit that is no space
  double kept_at_space = 0;
  std::uint32_t last_space = 0;  // 0: none above s on this line
  for (std::uint32_t i = s; i < e; ++i) {
    while (m->end <= i) m = &runs[++r];
    const char16_t c = text[i];
    total += advance_in(*m, c);
    if (wrap && i > s && total > limit) {
      if (last_space != 0) return {last_space + 1, kept_at_space};
      return {i, kept};
    }
    if (c == u' ') {
      if (i > s) {
        last_space = i;
        kept_at_space = kept;
      }
    } else {
      kept = total;
    }
  }
  return {e, kept};
}

std::vector<RunMetrics>& run_scratch() {
  thread_local std::vector<RunMetrics> runs;
  return runs;
}

}  // namespace

void set_text_font_source(TextFontSource source) {
  FontState& s = font_state();
  s.source = source;
  s.tables.clear();
}

std::span<const FontListing> text_font_entries() { return entries_of_source(); }

const FontRecord* lookup_font(const CharFormat& f) {
  const std::span<const FontListing> entries = entries_of_source();
  if (entries.empty()) return nullptr;
  const FontListing* pick = nullptr;
  for (const FontListing& e : entries) {
    if (e.name == f.font && e.bold == f.bold && e.italic == f.italic) {
      pick = &e;
      break;
    }
  }
  if (pick == nullptr) {
    for (const FontListing& e : entries) {
      if (e.name == f.font) {
        pick = &e;
        break;
      }
    }
  }
  if (pick == nullptr) pick = &entries.front();
  return font_record(pick->id);
}

double glyph_advance(const CharFormat& f, const FontRecord* font, char16_t c) {
  const RunMetrics m = run_metrics(0, f, font);
  return advance_in(m, c) - m.letter_spacing;
}

void layout_text(TextFieldData& d) {
  if (!d.layout_dirty) return;
  d.layout_dirty = false;
  std::vector<RunMetrics>& runs = run_scratch();
  resolve_runs(d, runs);
  d.lines.clear();
  const auto n = static_cast<std::uint32_t>(d.text.size());
  const double limit = d.width - 4 > 0 ? d.width - 4 : 0;
  std::uint32_t p = 0;
  do {
    const std::size_t cr = d.text.find(u'\r', p);
    const std::uint32_t e = cr == std::u16string::npos ? n : static_cast<std::uint32_t>(cr);
    do {
      const std::uint32_t s = p;
      const LineEnd line = s < e ? walk_line(d, runs, s, e, limit) : LineEnd{e, 0};
      const RunMetrics& m = runs[run_index(runs, n == 0 ? 0 : std::min(s, n - 1))];
      const double size = m.format->size;
      TextLine t{s, line.end, line.width, 0.9 * size, 0.2 * size, m.format->leading};
      if (m.font != nullptr) {
        t.ascent = size * m.font->ascent / m.font->em_square;
        t.descent = size * m.font->descent / m.font->em_square;
      }
      d.lines.push_back(t);
      p = line.end;
    } while (p < e);
    p = e + 1;
  } while (p <= n);
}

double text_width(const TextFieldData& d) {
  double w = 0;
  for (const TextLine& l : d.lines) {
    if (l.width > w) w = l.width;  // a NaN never wins
  }
  return w;
}

double text_height(const TextFieldData& d) {
  double h = 0;
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    h += d.lines[i].ascent + d.lines[i].descent;
    if (i + 1 < d.lines.size()) h += d.lines[i].leading;
  }
  return h;
}

void apply_auto_size(TextFieldData& d) {
  if (d.auto_size == kAutoSizeNone) return;
  layout_text(d);
  const double w = 4 + text_width(d);
  const double h = 4 + text_height(d);
  if (!d.word_wrap) {
    const double old = d.width;
    d.width = w;
    if (d.auto_size == kAutoSizeCenter) d.x += (old - w) * 0.5;
    if (d.auto_size == kAutoSizeRight) d.x += old - w;
  }
  d.height = h;
  d.layout_dirty = true;
}

}  // namespace orv::drawing
