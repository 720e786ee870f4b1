/*
 * Implements the properties and methods that scripts see on a text field, as native functions over
 * its TextFieldData. Typically the arguments are converted first, which can throw or run script
 * code, then expect_text_field finds the field and the result is stored. Changes that can move
 * line breaks go through mark_field_changed or set_field_text and end in apply_auto_size, while
 * getters that need lines call layout_text before reading them. Text and format runs must stay in
 * step: a run's end is an exclusive index in UTF-16 code units, and each run starts where the one
 * before it ends.
 */
#include "runtime/drawing/textfield_natives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "abi/utf8.h"
#include "runtime/drawing/html_text.h"
#include "runtime/drawing/text_format.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/textfield.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::drawing {

namespace {

using abi::NativeResult;
using abi::Value;
using object::Result;

// Reports that an error is pending; the failing call must have raised it already, as this creates
// none.
NativeResult threw() { return object::native_threw(); }
NativeResult done() { return object::native_value(abi::kUndefined); }
NativeResult give(Value v) { return object::native_value(v); }
// Gives undefined past the argument count, so argv is not read beyond argc.
Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }
Value text_value(std::string_view utf8) { return object::string_value(object::intern_str(utf8)); }
Value units_value(std::u16string_view units) {
  return object::string_value(units.empty() ? object::empty_string() : object::new_string_utf16(units));
}

// ToInt32 of an argument, `missing` when it is not passed.
Result<std::int32_t> int_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, std::int32_t missing) {
  // An argument passed as undefined does not take `missing`: it is converted, and ToInt32 makes it
  // 0.
  if (i >= argc) return missing;
  return object::to_int32(argv[i]);
}

// ToString of an argument; a missing one is undefined.
Result<object::AsString*> string_arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  return object::to_string(arg(argv, argc, i));
}

// The member pointer is a template argument, so each property gets its own function with the plain
// native signature and no extra state.
template <bool TextFieldData::*Flag>
NativeResult flag_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(abi::box_boolean((*d)->*Flag));
}

// A layout flag marks the field changed and resizes it; a plain one changes nothing else.
template <bool TextFieldData::*Flag, bool kLayout>
NativeResult flag_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // to_boolean gives a plain bool, so there is no error to check; a missing argument is undefined
  // and therefore false.
  const bool v = object::to_boolean(arg(argv, argc, 0));
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->*Flag = v;
  // Marking must come before sizing, because layout_text skips an unmarked field and the box would
  // be fitted to the old lines. Without automatic sizing the mark stays until something asks for
  // the lines. Flags without layout take no new version either; field_print carries border and
  // background by value.
  if constexpr (kLayout) {
    mark_field_changed(**d);
    apply_auto_size(**d);
  }
  return done();
}

template <std::uint32_t TextFieldData::*Colour>
NativeResult colour_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(abi::box_uint((*d)->*Colour));
}

template <std::uint32_t TextFieldData::*Colour>
NativeResult colour_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // Converted before the lookup, so whatever the conversion runs is over when the field pointer is
  // taken, and a failure stores nothing.
  const Result<std::uint32_t> c = rgb_of(arg(argv, argc, 0));
  if (!c) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->*Colour = *c;
  return done();
}

template <double TextFieldData::*Field>
NativeResult number_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(abi::box_number((*d)->*Field));
}

template <double TextFieldData::*Field>
NativeResult number_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // A missing argument gives 0, but one passed as undefined is converted and gives NaN. Either is
  // stored as it is, with no range check.
  const Result<double> v = argc > 0 ? object::to_number(argv[0]) : Result<double>(0.0);
  if (!v) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->*Field = *v;
  return done();
}

// A getter that reads the laid-out lines.
template <typename F>
NativeResult laid_out(Value receiver, F&& read) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // Has to precede `read`: setters just mark the lines, so until this runs they may belong to
  // earlier text. Reading several properties in a row costs one layout, since the first call
  // clears the mark.
  layout_text(**d);
  return give(read(**d));
}

// html_to_text works on UTF-8, so the string goes from UTF-16 to UTF-8 and back. Reserving one
// unit per byte is enough for valid UTF-8: a three-byte sequence becomes one unit and a four-byte
// sequence two.
std::u16string html_to_units(const object::AsString* html) {
  const std::string plain = html_to_text(object::to_utf8(html));
  std::u16string out;
  out.reserve(plain.size());
  abi::utf8_to_utf16(plain, [&](char16_t c) { out.push_back(c); });
  return out;
}

// One segment of the text before a format change, in the order the runs cover the text.
struct Segment {
  // Both ends are in code units, `from` inclusive and `to` exclusive.
  std::uint32_t from;
  std::uint32_t to;
  // Borrowed from the field's runs, its default format or the caller's `base`; a segment must not
  // outlive them. The formats are copied when the resulting runs are built.
  const CharFormat* format;
};

// The runs after giving [b, lim) the format `base`, merged as a walk over the code units would
// merge them: a code unit joins the previous run when their formats are equal, so a format
// holding a NaN makes one run per code unit.
std::vector<FormatRun> runs_with_range(const TextFieldData& d, std::uint32_t b, std::uint32_t lim, std::uint32_t n,
                                       const CharFormat& base) {
  // Example: 10 units, runs ending at 4 and 10 with formats P and Q, range [2, 6). Covering [0, 4)
  // adds P for [0, 2) and base for [2, 6); covering [4, 10) adds Q for [6, 10). The result has the
  // ends 2, 6 and 10.
  std::vector<Segment> segments;
  // The upper bound is one segment per run, one more for a run that the range splits in two, one
  // for `base` and one for a tail no run covers.
  segments.reserve(d.runs.size() + 3);
  const auto add = [&](std::uint32_t from, std::uint32_t to, const CharFormat* f) {
    // Drops empty and reversed ranges, so `cover` can pass its pieces without testing which of
    // them exist.
    if (to > from) segments.push_back({from, to, f});
  };
  bool base_added = false;
  const auto cover = [&](std::uint32_t from, std::uint32_t to, const CharFormat* f) {
    add(from, std::min(to, b), f);
    // The first stretch reaching past b inserts all of [b, lim) at once, even when the range spans
    // several runs; the flag stops later stretches from adding it again. The caller must ensure b
    // < lim <= n, which guarantees that some stretch gets here.
    if (!base_added && to > b) {
      add(b, lim, &base);
      base_added = true;
    }
    add(std::max(from, lim), to, f);
  };
  std::uint32_t start = 0;
  for (const FormatRun& r : d.runs) {
    // Ends are cut to the text length, and a run that ends no further than the one before it
    // covers nothing. So `start` only moves forward and the segments stay in order without
    // overlap.
    const std::uint32_t end = std::min(r.end, n);
    if (end <= start) continue;
    cover(start, end, &r.format);
    start = end;
  }
  // Units past the last run take the default format, so the new runs reach exactly to n.
  if (start < n) cover(start, n, &d.default_format);
  std::vector<FormatRun> out;
  for (const Segment& s : segments) {
    // Comparing the format with itself is the NaN test. Such a segment over [3, 6) gives three
    // runs ending at 4, 5 and 6, where another format would give one ending at 6.
    if (!formats_equal(*s.format, *s.format)) {
      for (std::uint32_t i = s.from; i < s.to; ++i) out.push_back({i + 1, *s.format});
    } else if (!out.empty() && formats_equal(out.back().format, *s.format)) {
      out.back().end = s.to;
    } else {
      out.push_back({s.to, *s.format});
    }
  }
  return out;
}

}  // namespace

NativeResult text_field_text_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // Line ends come back as CR whatever was assigned, because that is how they are stored.
  return give(units_value((*d)->text));
}

NativeResult text_field_text_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // When both the value and the receiver are bad, the conversion's error is the one thrown, as it
  // comes first.
  const Result<object::AsString*> s = string_arg(argv, argc, 0);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  set_field_text(**d, (*s)->units());
  return done();
}

NativeResult text_field_html_text_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<object::AsString*> s = string_arg(argv, argc, 0);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  const std::u16string plain = html_to_units(*s);
  (*d)->html = true;
  // Formatting in the markup does not survive: the plain text becomes one run in the default
  // format, and an automatically sized box is refitted.
  set_field_text(**d, plain);
  return done();
}

NativeResult text_field_length(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // Counts code units, so a character outside the basic plane counts as two, and an assigned CR LF
  // pair as one.
  return give(abi::box_int(static_cast<std::int32_t>((*d)->text.size())));
}

#define ORV_TEXT_FLAG(name, field, layout)                                             \
  NativeResult text_field_##name##_get(Value r, const Value* a, std::uint64_t n) {     \
    return flag_get<&TextFieldData::field>(r, a, n);                                   \
  }                                                                                    \
  NativeResult text_field_##name##_set(Value r, const Value* a, std::uint64_t n) {     \
    return flag_set<&TextFieldData::field, layout>(r, a, n);                           \
  }
// The last argument picks the behaviour of the setter: the first three flags renew the lines and
// refit the box, the other six just store their value.
ORV_TEXT_FLAG(embed_fonts, embed_fonts, true)
ORV_TEXT_FLAG(word_wrap, word_wrap, true)
ORV_TEXT_FLAG(multiline, multiline, true)
ORV_TEXT_FLAG(border, border, false)
ORV_TEXT_FLAG(background, background, false)
ORV_TEXT_FLAG(display_as_password, display_as_password, false)
ORV_TEXT_FLAG(condense_white, condense_white, false)
ORV_TEXT_FLAG(selectable, selectable, false)
ORV_TEXT_FLAG(mouse_wheel_enabled, mouse_wheel_enabled, false)
#undef ORV_TEXT_FLAG

NativeResult text_field_text_width(Value receiver, const Value*, std::uint64_t) {
  // The widest line alone, without the gutter that automatic sizing allows for in the box.
  return laid_out(receiver, [](const TextFieldData& d) { return abi::box_number(text_width(d)); });
}

NativeResult text_field_text_height(Value receiver, const Value*, std::uint64_t) {
  // Two lines with ascent 10, descent 3 and leading 2 give 13 + 2 + 13 = 28, as the last leading
  // is left out.
  return laid_out(receiver, [](const TextFieldData& d) { return abi::box_number(text_height(d)); });
}

NativeResult text_field_num_lines(Value receiver, const Value*, std::uint64_t) {
  return laid_out(receiver, [](const TextFieldData& d) { return abi::box_int(static_cast<std::int32_t>(d.lines.size())); });
}

NativeResult text_field_max_scroll_v(Value receiver, const Value*, std::uint64_t) {
  return laid_out(receiver, [](const TextFieldData& d) {
    // At least 1 even without lines, to match the lowest position that scroll_v can be set to. The
    // box height plays no part: 12 lines give 12.
    return abi::box_int(static_cast<std::int32_t>(std::max<std::size_t>(d.lines.size(), 1)));
  });
}

NativeResult text_field_scroll_v_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(abi::box_int((*d)->scroll_v));
}

NativeResult text_field_scroll_v_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // Positions count from 1: a missing argument, -5, 0 and 1 all store 1. A larger value is stored
  // as given, without comparing it to the number of lines.
  const Result<std::int32_t> v = int_arg(argv, argc, 0, 1);
  if (!v) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->scroll_v = *v < 2 ? 1 : *v;
  return done();
}

NativeResult text_field_default_text_format_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(text_format_object((*d)->default_format));
}

NativeResult text_field_default_text_format_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // The changes go into a copy, so a conversion that throws halfway leaves the stored default
  // alone. Existing runs hold their own formats, so the new default shows when text is next put in
  // a fresh run.
  CharFormat f = (*d)->default_format;
  if (!apply_text_format(f, arg(argv, argc, 0))) return threw();
  // The conversions may have run code that replaced the field's content; the field itself stays.
  (*d)->default_format = std::move(f);
  return done();
}

NativeResult text_field_auto_size_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // The order is the encoding of auto_size, 0 to 3, and must match the table in
  // text_field_auto_size_set. The mask keeps the index inside the four names.
  static constexpr const char* kNames[] = {"none", "left", "center", "right"};
  return give(text_value(kNames[(*d)->auto_size & 3]));
}

NativeResult text_field_auto_size_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<object::AsString*> s = string_arg(argv, argc, 0);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  const std::u16string_view name = (*s)->units();
  static constexpr std::u16string_view kNames[] = {u"none", u"left", u"center", u"right"};
  // The match is exact, so "Left" is an error and the old setting stays. The position found is the
  // stored value: "center" gives 2.
  const auto* it = std::find(std::begin(kNames), std::end(kNames), name);
  if (it == std::end(kNames)) {
    (void)object::raise(object::ErrorText::kBadAutoSize);
    return threw();
  }
  (*d)->auto_size = static_cast<std::uint8_t>(it - std::begin(kNames));
  // No new version is needed: the text is unchanged, and a moved or resized box shows in
  // field_print by its own numbers.
  apply_auto_size(**d);
  return done();
}

NativeResult text_field_text_color_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // With several colours in the text, the one at index 0 is reported.
  return give(abi::box_uint(format_at(**d, 0).color));
}

NativeResult text_field_text_color_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::uint32_t> c = rgb_of(arg(argv, argc, 0));
  if (!c) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->default_format.color = *c;
  // Default and runs change together: the default alone would leave present text as it was, and
  // the runs alone would lose the colour at the next replacement.
  for (FormatRun& r : (*d)->runs) r.format.color = *c;
  // field_print holds no text colour, so the new version is what makes the change visible to it.
  // The box is not refitted, since colour does not affect advances.
  mark_field_changed(**d);
  return done();
}

NativeResult text_field_type_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(text_value((*d)->input ? "input" : "dynamic"));
}

// Unlike automatic sizing, an unknown word raises no error: whatever is not exactly "input" makes
// the field dynamic.
NativeResult text_field_type_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<object::AsString*> s = string_arg(argv, argc, 0);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->input = (*s)->units() == u"input";
  return done();
}

NativeResult text_field_anti_alias_type_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  const Value v = (*d)->anti_alias_type;
  return give(abi::is_null(v) ? text_value("normal") : v);
}

NativeResult text_field_anti_alias_type_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value v = arg(argv, argc, 0);
  // Null stands for the default, which the getter reports as "normal". Assigning null or undefined
  // returns to it; another value is stored as its string, without a check against known names.
  Value stored = abi::kNull;
  if (!abi::is_nullish(v)) {
    const Result<object::AsString*> s = object::to_string(v);
    if (!s) return threw();
    stored = object::string_value(*s);
  }
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->anti_alias_type = stored;
  return done();
}

NativeResult text_field_restrict_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give((*d)->restrict);
}

// The value is kept without conversion, so the getter returns what was assigned, and a missing
// argument stores undefined.
NativeResult text_field_restrict_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->restrict = arg(argv, argc, 0);
  return done();
}

NativeResult text_field_border_color_get(Value r, const Value* a, std::uint64_t n) {
  return colour_get<&TextFieldData::border_color>(r, a, n);
}
NativeResult text_field_border_color_set(Value r, const Value* a, std::uint64_t n) {
  return colour_set<&TextFieldData::border_color>(r, a, n);
}
NativeResult text_field_background_color_get(Value r, const Value* a, std::uint64_t n) {
  return colour_get<&TextFieldData::background_color>(r, a, n);
}
NativeResult text_field_background_color_set(Value r, const Value* a, std::uint64_t n) {
  return colour_set<&TextFieldData::background_color>(r, a, n);
}

NativeResult text_field_max_chars_get(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  return give(abi::box_int((*d)->max_chars));
}

NativeResult text_field_max_chars_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // A missing argument gives 0, and negative values are stored too. Present text is not shortened
  // and the text setters here do not consult the limit; field_input hands it on.
  const Result<std::int32_t> v = int_arg(argv, argc, 0, 0);
  if (!v) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  (*d)->max_chars = *v;
  return done();
}

NativeResult text_field_sharpness_get(Value r, const Value* a, std::uint64_t n) {
  return number_get<&TextFieldData::sharpness>(r, a, n);
}
NativeResult text_field_sharpness_set(Value r, const Value* a, std::uint64_t n) {
  return number_set<&TextFieldData::sharpness>(r, a, n);
}
NativeResult text_field_thickness_get(Value r, const Value* a, std::uint64_t n) {
  return number_get<&TextFieldData::thickness>(r, a, n);
}
NativeResult text_field_thickness_set(Value r, const Value* a, std::uint64_t n) {
  return number_set<&TextFieldData::thickness>(r, a, n);
}

NativeResult text_field_grid_fit_type(Value receiver, const Value*, std::uint64_t) {
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // A constant, as no such setting is stored; the lookup serves to reject receivers that are not
  // text fields.
  return give(text_value("pixel"));
}

NativeResult text_field_append_text(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<object::AsString*> s = string_arg(argv, argc, 0);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  TextFieldData& f = **d;
  std::vector<FormatRun> kept;
  // Must be copied before replace_field_text reduces the runs to one. With two or more, the old
  // runs return and the last stretches over the new text: ends 3 and 5 plus four units become 3
  // and 9. With fewer, the whole text stays in the default format.
  if (f.runs.size() >= 2) kept = f.runs;
  std::u16string whole = f.text;
  whole.append((*s)->units());
  replace_field_text(f, whole);
  if (!kept.empty()) {
    // Taken from the stored text, which can be shorter than `whole`: a CR at the old end and an LF
    // at the start of the addition merge into one unit. Earlier ends stay right, since text stored
    // by replace_field_text has no LF left to drop.
    kept.back().end = static_cast<std::uint32_t>(f.text.size());
    f.runs = std::move(kept);
  }
  // Sized once the appended text has its final format.
  apply_auto_size(f);
  return done();
}

NativeResult text_field_replace_text(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::int32_t> begin = int_arg(argv, argc, 0, 0);
  if (!begin) return threw();
  const Result<std::int32_t> end = int_arg(argv, argc, 1, 0);
  if (!end) return threw();
  const Result<object::AsString*> s = string_arg(argv, argc, 2);
  if (!s) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  const std::u16string& text = (*d)->text;
  const std::size_t n = text.size();
  // Both indexes are cut to [0, n], and negatives are caught before the cast, which would make
  // them huge. The end is then raised to at least b, so with five units 4 and 2 replace nothing
  // and insert at 4, while -3 and 2 replace the first two units.
  const std::size_t b = std::min<std::size_t>(*begin < 1 ? 0 : static_cast<std::size_t>(*begin), n);
  const std::size_t e = std::max(std::min<std::size_t>(*end < 1 ? 0 : static_cast<std::size_t>(*end), n), b);
  std::u16string whole = text.substr(0, b);
  whole.append((*s)->units());
  whole.append(text, e, std::u16string::npos);
  // `whole` is a separate string because `text` refers to the field's own, which is overwritten
  // here. The entire text ends up in one run of the default format, not just the inserted part.
  set_field_text(**d, whole);
  return done();
}

NativeResult text_field_get_text_format(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::int32_t> i = int_arg(argv, argc, 0, 0);
  if (!i) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  // A negative or missing index reads position 0.
  return give(text_format_object(format_at(**d, *i < 1 ? 0 : static_cast<std::size_t>(*i))));
}

NativeResult text_field_get_line_text(Value receiver, const Value* argv, std::uint64_t argc) {
  // The index is converted before the layout, so no conversion can run between the layout and
  // the read of its lines.
  const Result<std::int32_t> i = int_arg(argv, argc, 0, 0);
  if (!i) return threw();
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  layout_text(**d);
  const std::vector<TextLine>& lines = (*d)->lines;
  // The sign is tested before the cast, which would turn -1 into a huge index. Without lines,
  // every index is an error.
  if (*i < 0 || static_cast<std::size_t>(*i) >= lines.size()) {
    (void)object::raise(object::ErrorText::kIndexOutOfBounds);
    return threw();
  }
  const TextLine& l = lines[static_cast<std::size_t>(*i)];
  const std::u16string_view text = (*d)->text;
  // Both bounds are cut to the text, and the end is first raised to the start so that the
  // subtraction cannot wrap: a line from 7 to 6 gives an empty string.
  const std::size_t start = std::min<std::size_t>(l.start, text.size());
  const std::size_t stop = std::min<std::size_t>(std::max(l.end, l.start), text.size());
  return give(units_value(text.substr(start, stop - start)));
}

NativeResult text_field_set_text_format(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value format = arg(argv, argc, 0);
  // h stays -1 when no end is passed, so leaving it out and passing -1 mean the same below.
  std::int32_t g = 0, h = -1;
  if (argc > 1) {
    const Result<std::int32_t> gv = object::to_int32(argv[1]);
    if (!gv) return threw();
    g = *gv;
    if (argc > 2) {
      const Result<std::int32_t> hv = object::to_int32(argv[2]);
      if (!hv) return threw();
      h = *hv;
    }
  }
  const Result<TextFieldData*> d = expect_text_field(receiver);
  if (!d) return threw();
  TextFieldData& f = **d;
  std::size_t n = f.text.size();
  std::size_t b = 0, e = n;
  // With 10 units: no indexes gives [0, 10), 3 alone gives [3, 4), 2 and 5 give [2, 5), and -3
  // alone is raised to 0 and gives [0, 1).
  if (argc > 1) {
    b = g < 1 ? 0 : static_cast<std::size_t>(g);
    const std::size_t end = h < 1 ? 0 : static_cast<std::size_t>(h);
    // Has to be tested before the single-unit case, or -1 alone would format just the first unit
    // instead of the whole text.
    if (g == -1 && h == -1) {
      b = 0;
      e = n;
    } else if (h == -1) {
      e = b + 1;
    } else {
      e = end;
    }
  }
  // The format at the start of the range is the base for all of it, so in a partial range other
  // formats are replaced by this one. A start past the end uses the last unit, and the test for n
  // == 0 keeps n - 1 from wrapping.
  CharFormat base = format_at(f, n == 0 ? 0 : std::min(b, n - 1));
  if (!apply_text_format(base, format)) return threw();
  // The conversions can run code that changes the field: what follows reads it afresh.
  n = f.text.size();
  if (n == 0) return done();
  if (b == 0 && e >= n) {
    // Here each run takes the format on top of its own instead of sharing `base`. The loop walks a
    // copy because a conversion may run code that replaces f.runs, and a throw midway then stores
    // none of the changes.
    std::vector<FormatRun> runs = f.runs;
    for (FormatRun& r : runs) {
      if (!apply_text_format(r.format, format)) return threw();
    }
    f.runs = std::move(runs);
  } else {
    const std::size_t lim = std::min(e, n);
    // An empty range, such as a start of 7 in five units, ends here without a new version. This
    // also gives runs_with_range the b < lim it relies on.
    if (b >= lim) return done();
    f.runs = runs_with_range(f, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(lim),
                             static_cast<std::uint32_t>(n), base);
  }
  // The runs are in place by now, so the lines are renewed and the box is fitted with the new
  // fonts and sizes.
  mark_field_changed(f);
  apply_auto_size(f);
  return done();
}

}  // namespace orv::drawing
