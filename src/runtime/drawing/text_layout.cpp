#include "runtime/drawing/text_layout.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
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

// The advances of one font at one size and letter spacing, by code unit, with the fallback
// advance where the font has no glyph (or for every code unit without a font): what the walk
// adds per code unit, worked out once with the same arithmetic.
struct ScaledTable {
  std::array<const double*, kPage> pages{};
  std::vector<std::unique_ptr<double[]>> owned;
};

struct ScaledKey {
  const FontRecord* font;
  std::uint64_t size_bits;
  std::uint64_t spacing_bits;
  friend bool operator==(const ScaledKey&, const ScaledKey&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ScaledKey& k) {
    return H::combine(std::move(h), k.font, k.size_bits, k.spacing_bits);
  }
};

// Enough for the sizes a game uses; past it the tables are dropped between two layouts.
constexpr std::size_t kMaxScaledTables = 256;

struct FontState {
  TextFontSource source;
  // Font records are never freed while their source is installed, so their addresses key these.
  absl::flat_hash_map<const FontRecord*, std::unique_ptr<AdvanceTable>> tables;
  absl::flat_hash_map<ScaledKey, std::unique_ptr<ScaledTable>> scaled;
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

// Advance of code unit c at index i: with a glyph, its advance × size / em, else size × 0.5;
// then the letter spacing.
inline double unit_advance(const AdvanceTable* font_table, const FontRecord* font, const CharFormat& f, char16_t c) {
  double a = f.size * 0.5;
  if (font_table != nullptr) {
    const double g = font_table->pages[c >> 8][c & 0xFF];
    if (g == g) a = g * f.size / font->em_square;
  }
  return a + f.letter_spacing;
}

const ScaledTable& scaled_table(const FontRecord* font, const CharFormat& f) {
  FontState& s = font_state();
  const ScaledKey key{font, std::bit_cast<std::uint64_t>(f.size), std::bit_cast<std::uint64_t>(f.letter_spacing)};
  std::unique_ptr<ScaledTable>& t = s.scaled[key];
  if (t != nullptr) return *t;
  t = std::make_unique<ScaledTable>();
  const AdvanceTable* unscaled = font != nullptr ? &advance_table(*font) : nullptr;
  t->owned.push_back(std::make_unique<double[]>(kPage));
  double* fallback = t->owned.back().get();
  const double none = unit_advance(nullptr, nullptr, f, 0);
  for (std::size_t k = 0; k < kPage; ++k) fallback[k] = none;
  for (std::size_t p = 0; p < kPage; ++p) {
    if (unscaled == nullptr || unscaled->pages[p] == no_glyph_page()) {
      t->pages[p] = fallback;
      continue;
    }
    t->owned.push_back(std::make_unique<double[]>(kPage));
    double* page = t->owned.back().get();
    for (std::size_t k = 0; k < kPage; ++k) {
      page[k] = unit_advance(unscaled, font, f, static_cast<char16_t>(p << 8 | k));
    }
    t->pages[p] = page;
  }
  return *t;
}

// What the walk needs of one run, resolved once per layout.
struct RunMetrics {
  std::uint32_t end = 0;
  const CharFormat* format = nullptr;
  const FontRecord* font = nullptr;
  const ScaledTable* table = nullptr;
};

RunMetrics run_metrics(std::uint32_t end, const CharFormat& f, const FontRecord* font) {
  return RunMetrics{end, &f, font, &scaled_table(font, f)};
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
  // Without word wrap no total exceeds the limit (a NaN one neither).
  const double over = d.word_wrap ? limit : std::numeric_limits<double>::infinity();
  double total = 0;
  double kept = 0;  // the sum through the last code unit that is no space
  double kept_at_space = 0;
  std::uint32_t last_space = 0;  // 0: none above s on this line
  std::uint32_t i = s;
  while (i < e) {
    while (runs[r].end <= i) ++r;
    const double* const* pages = runs[r].table->pages.data();
    const std::uint32_t stop = std::min(e, runs[r].end);
    for (; i < stop; ++i) {
      const char16_t c = text[i];
      total += pages[c >> 8][c & 0xFF];
      if (total > over && i > s) {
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
  s.scaled.clear();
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
  // From the record itself, not the tables: the renderers may measure on their own threads.
  if (font != nullptr) {
    if (const std::optional<std::uint32_t> g = font->glyph(c)) {
      const double a = *g < font->advances.size() ? font->advances[*g] : 0.0;
      return a * f.size / font->em_square;
    }
  }
  return f.size * 0.5;
}

void layout_text(TextFieldData& d) {
  if (!d.layout_dirty) return;
  d.layout_dirty = false;
  if (font_state().scaled.size() > kMaxScaledTables) font_state().scaled.clear();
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
