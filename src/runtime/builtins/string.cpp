// The natives of String: the class called as a function, `length`, the instance methods and
// `fromCharCode`. Positions and lengths count UTF-16 code units; only the case mapping decodes
// surrogate pairs.

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/string_ops.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins {

using object::ObjectKind;
using object::Result;
using object::native_threw;
using object::native_value;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

Value text_value(AsString* s) { return object::string_value(s); }

Value new_text(std::u16string_view units) { return text_value(object::new_string_utf16(units)); }

// The string_slice rule: the receiver itself for the whole range.
Value slice_of(AsString* s, std::uint64_t a, std::uint64_t b) {
  // Expects b to be at most the length, which the callers ensure by clamping. The whole-range test
  // comes first, so an empty receiver is returned as itself; a reversed range gives the empty
  // string.
  if (a == 0 && b == s->length) return text_value(s);
  if (a >= b) return text_value(object::empty_string());
  return new_text(s->units().substr(a, b - a));
}

// NaN counts as 0; truncated toward zero.
double position_of(double d) { return std::isnan(d) ? 0.0 : std::trunc(d); }

// slice's and substr's start rule: negative counts from the end.
std::uint64_t relative_position(double d, std::uint64_t len) {
  // With length 5, -3 gives 2, -9 gives 0 and 9 gives 5. The clamping is done on doubles because
  // casting a negative, huge or infinite double to an unsigned integer would be undefined.
  d = position_of(d);
  const double l = static_cast<double>(len);
  if (d < 0) return static_cast<std::uint64_t>(std::max(l + d, 0.0));
  return static_cast<std::uint64_t>(std::min(d, l));
}

// NaN and values not above 0 count as 0; others min(value, len), truncated.
std::uint64_t clamped_position(double d, std::uint64_t len) {
  if (std::isnan(d) || d <= 0) return 0;
  return static_cast<std::uint64_t>(std::trunc(std::min(d, static_cast<double>(len))));
}

bool is_callable(Value v) {
  if (!abi::is_object(v)) return false;
  const ObjectKind k = object::as_object(v)->kind;
  return k == ObjectKind::kFunction || k == ObjectKind::kClassObject;
}

NativeResult call_string(Value, const Value* argv, std::uint64_t argc) {
  // Tests argc and not the value: String() gives the empty string, but an explicit undefined goes
  // through to_string and gives "undefined".
  if (argc == 0) return native_value(text_value(object::empty_string()));
  const Result<AsString*> s = object::to_string(argv[0]);
  if (!s) return native_threw();
  return native_value(text_value(*s));
}

NativeResult string_to_string(Value receiver, const Value*, std::uint64_t) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  return native_value(text_value(*s));
}

NativeResult string_length(Value receiver, const Value*, std::uint64_t) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  // The length is capped at INT32_MAX before narrowing, so a longer text reports that cap and not
  // a wrapped number.
  return native_value(abi::box_uint(static_cast<std::uint32_t>(std::min<std::uint64_t>((*s)->length, INT32_MAX))));
}

// The receiver's text and the truncated position of the first argument (0 when missing).
struct AtPosition {
  AsString* s;
  double pos;
};
Result<AtPosition> at_position(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return std::unexpected(s.error());
  double pos = 0;
  if (argc > 0) {
    const Result<double> d = object::to_number(argv[0]);
    if (!d) return std::unexpected(d.error());
    pos = position_of(*d);
  }
  return AtPosition{*s, pos};
}

NativeResult string_char_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AtPosition> a = at_position(receiver, argv, argc);
  if (!a) return native_threw();
  // Outside the text the result is an empty string, where string_char_code_at gives NaN. Past this
  // test the position fits the cast and the index. A single unit is returned, so half of a
  // surrogate pair can come out alone.
  if (a->pos < 0 || a->pos >= static_cast<double>(a->s->length)) return native_value(text_value(object::empty_string()));
  const char16_t unit = a->s->data[static_cast<std::uint64_t>(a->pos)];
  return native_value(text_value(object::intern_utf16(std::u16string_view(&unit, 1))));
}

NativeResult string_char_code_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AtPosition> a = at_position(receiver, argv, argc);
  if (!a) return native_threw();
  if (a->pos < 0 || a->pos >= static_cast<double>(a->s->length)) return native_value(abi::kCanonicalNaN);
  return native_value(abi::box_int(a->s->data[static_cast<std::uint64_t>(a->pos)]));
}

// Converting every argument before allocating means a throw has no raw buffer to release. The
// second pass copies the texts end to end, and the filled buffer goes to alloc_string; nothing
// here deletes it. A total of zero returns early and allocates no buffer.
NativeResult string_concat(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  if (argc == 0) return native_value(text_value(*s));
  // All texts first, then one buffer of the total length.
  std::vector<AsString*> parts;
  parts.reserve(argc + 1);
  parts.push_back(*s);
  std::uint64_t total = (*s)->length;
  for (std::uint64_t i = 0; i < argc; ++i) {
    const Result<AsString*> t = object::to_string(argv[i]);
    if (!t) return native_threw();
    parts.push_back(*t);
    total += (*t)->length;
  }
  if (total == 0) return native_value(text_value(object::empty_string()));
  auto* buffer = new char16_t[total];
  std::uint64_t at = 0;
  for (const AsString* p : parts) {
    if (p->length != 0) std::memcpy(buffer + at, p->data, p->length * sizeof(char16_t));
    at += p->length;
  }
  return native_value(text_value(object::alloc_string(buffer, total, false)));
}

// The receiver's text and the first argument's text ("undefined" when missing).
struct TwoTexts {
  AsString* s;
  AsString* t;
};
Result<TwoTexts> two_texts(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return std::unexpected(s.error());
  const Result<AsString*> t = object::to_string(arg(argv, argc, 0));
  if (!t) return std::unexpected(t.error());
  return TwoTexts{*s, *t};
}

// Converts receiver, search text and start in that order. The start is clamped to the length, so a
// search for the empty text beyond the end answers the length: "abc".indexOf("", 9) gives 3.
NativeResult string_index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TwoTexts> a = two_texts(receiver, argv, argc);
  if (!a) return native_threw();
  double start = 0;
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return native_threw();
    start = *d;
  }
  const std::uint64_t from = clamped_position(start, a->s->length);
  return native_value(abi::box_int(static_cast<std::int32_t>(find_units(a->s->units(), a->t->units(), from))));
}

NativeResult string_last_index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TwoTexts> a = two_texts(receiver, argv, argc);
  if (!a) return native_threw();
  double start = kInf;
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return native_threw();
    start = *d;
  }
  const std::uint64_t len = a->s->length;
  // NaN means searching from the end here, yet clamped_position would make it 0, so it is tested
  // first. A missing start is infinite and is clamped to the length. In "abcabc", looking for "b"
  // from 3 finds 1.
  const std::uint64_t from = std::isnan(start) ? len : clamped_position(start, len);
  return native_value(abi::box_int(static_cast<std::int32_t>(rfind_units(a->s->units(), a->t->units(), from))));
}

NativeResult string_search(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TwoTexts> a = two_texts(receiver, argv, argc);
  if (!a) return native_threw();
  return native_value(abi::box_int(static_cast<std::int32_t>(find_units(a->s->units(), a->t->units(), 0))));
}

// The receiver's text and the two positions slice and substring take (defaults 0 and the
// length), each mapped through POSITION.
struct TextRange {
  AsString* s;
  std::uint64_t start;
  std::uint64_t end;
};
Result<TextRange> text_range(Value receiver, const Value* argv, std::uint64_t argc,
                             std::uint64_t (*position)(double, std::uint64_t)) {
  // Argument counts decide the defaults: an omitted end is the length, whereas an explicit
  // undefined becomes NaN and so position 0 under both rules. The receiver is converted before the
  // arguments, and both positions are measured against its length.
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return std::unexpected(s.error());
  const std::uint64_t len = (*s)->length;
  TextRange r{*s, 0, len};
  if (argc >= 1) {
    const Result<double> d = object::to_number(argv[0]);
    if (!d) return std::unexpected(d.error());
    r.start = position(*d, len);
  }
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return std::unexpected(d.error());
    r.end = position(*d, len);
  }
  return r;
}

// Does not reorder its bounds. For "abcdef", -3 and -1 become 3 and 5 and give "de"; 4 and 2 give
// the empty string.
NativeResult string_slice(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TextRange> r = text_range(receiver, argv, argc, &relative_position);
  if (!r) return native_threw();
  return native_value(slice_of(r->s, r->start, r->end));
}

// Swaps bounds that are in the wrong order, unlike string_slice: 4 and 1 on "abcdef" select units
// 1 to 3, "bcd".
NativeResult string_substring(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TextRange> r = text_range(receiver, argv, argc, &clamped_position);
  if (!r) return native_threw();
  return native_value(slice_of(r->s, std::min(r->start, r->end), std::max(r->start, r->end)));
}

// Takes a count, not an end. On "abcdef", -4 and 2 start at 2 and end at 4, giving "cd".
NativeResult string_substr(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  const std::uint64_t len = (*s)->length;
  std::uint64_t start = 0;
  double count = kInf;
  if (argc >= 1) {
    const Result<double> d = object::to_number(argv[0]);
    if (!d) return native_threw();
    start = relative_position(*d, len);
  }
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return native_threw();
    count = *d;
  }
  count = std::isnan(count) ? 0.0 : std::trunc(count);
  if (count <= 0) return native_value(text_value(object::empty_string()));
  // The end is computed and clamped as a double, because the default count is infinite and could
  // not be cast first.
  const double end = std::min(static_cast<double>(start) + count, static_cast<double>(len));
  return native_value(slice_of(*s, start, static_cast<std::uint64_t>(end)));
}

// Converts the receiver, then the limit, then the separator, an order script can observe. The
// limit is an unsigned 32-bit count, so -1 becomes 4294967295.
NativeResult string_split(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  std::uint32_t limit = 0xFFFFFFFFu;
  if (argc >= 2 && !abi::is_undefined(argv[1])) {
    if (abi::is_int(argv[1])) {
      limit = static_cast<std::uint32_t>(abi::as_int(argv[1]));
    } else {
      const Result<std::int32_t> i = object::to_int32(argv[1]);
      if (!i) return native_threw();
      limit = static_cast<std::uint32_t>(*i);
    }
  }
  std::vector<Value> pieces;
  if (argc == 0 || abi::is_undefined(argv[0])) {
    pieces.push_back(text_value(*s));
  } else {
    const Result<AsString*> sep = object::to_string(argv[0]);
    if (!sep) return native_threw();
    const std::u16string_view units = (*s)->units();
    if ((*sep)->length == 0) {
      // An empty separator yields one piece per code unit, so surrogate pairs are cut apart, and
      // an empty receiver yields an empty array.
      pieces.reserve(std::min<std::uint64_t>(units.size(), limit));
      for (std::size_t i = 0; i < units.size() && pieces.size() < limit; ++i) {
        pieces.push_back(text_value(object::intern_utf16(units.substr(i, 1))));
      }
    } else {
      const std::u16string_view t = (*sep)->units();
      std::uint64_t begin = 0;
      // "a,b," split at the comma gives "a", "b" and, because begin then equals the length and
      // nothing more is found, an empty last piece. A non-empty separator moves begin forward each
      // round. If it never occurs, slice_of returns the receiver's text itself.
      for (;;) {
        if (pieces.size() >= limit) break;
        const std::int64_t p = find_units(units, t, begin);
        if (p < 0) {
          pieces.push_back(slice_of(*s, begin, units.size()));
          break;
        }
        pieces.push_back(slice_of(*s, begin, static_cast<std::uint64_t>(p)));
        begin = static_cast<std::uint64_t>(p) + t.size();
      }
    }
  }
  // The loops respect the limit already; this cut matters for a missing separator, where a limit
  // of 0 must still drop the single piece.
  const std::uint64_t n = std::min<std::uint64_t>(pieces.size(), limit);
  return native_value(object::object_value(new_array(pieces.data(), n)));
}

bool is_regexp(Value v) {
  return abi::is_object(v) && object::as_object(v)->cls != nullptr && object::as_object(v)->cls->qualified_name == "RegExp";
}

NativeResult string_replace(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> sr = object::to_string(receiver);
  if (!sr) return native_threw();
  AsString* s = *sr;
  if (is_regexp(arg(argv, argc, 0))) {
    object::note_not_implemented("String.replace with RegExp");
    return native_value(text_value(s));
  }
  const Result<AsString*> tr = object::to_string(arg(argv, argc, 0));
  if (!tr) return native_threw();
  const std::u16string_view units = s->units();
  const std::u16string_view t = (*tr)->units();
  // Replaces the first occurrence only. The replacement argument is converted or called after a
  // match is known, so without one it has no effect and the converted receiver comes back.
  // "abcabc" with "b" and "[$&]" gives "a[b]cabc".
  const std::int64_t found = find_units(units, t, 0);
  if (found < 0) return native_value(text_value(s));
  const auto p = static_cast<std::uint64_t>(found);
  const std::u16string_view matched = units.substr(p, t.size());
  std::u16string out(units.substr(0, p));
  if (argc >= 2 && is_callable(argv[1])) {
    const Result<AsString*> whole = object::to_string(receiver);
    if (!whole) return native_threw();
    const Value call_args[3] = {matched.empty() ? text_value(object::empty_string()) : new_text(matched),
                                abi::box_int(static_cast<std::int32_t>(p)), text_value(*whole)};
    // The callback receives the matched text, its position and the whole text. Its answer is
    // appended as it is, without the $ sequences that expand_replacement handles in a plain
    // replacement text.
    const NativeResult r = object::call_value(argv[1], abi::kNull, call_args, 3);
    if (r.threw & 1) return native_threw();
    const Result<AsString*> inserted = object::to_string(r.value);
    if (!inserted) return native_threw();
    out += (*inserted)->units();
  } else {
    const Result<AsString*> rr = object::to_string(arg(argv, argc, 1));
    if (!rr) return native_threw();
    expand_replacement(out, (*rr)->units(), units, p, t.size());
  }
  out += units.substr(p + t.size());
  return native_value(new_text(out));
}

NativeResult string_to_lower(Value receiver, const Value*, std::uint64_t) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  return native_value(new_text(case_map((*s)->units(), false)));
}

NativeResult string_to_upper(Value receiver, const Value*, std::uint64_t) {
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) return native_threw();
  return native_value(new_text(case_map((*s)->units(), true)));
}

// Uses no locale: units are compared by value, so "a" (97) is above "B" (66) and gives 1. The
// library's result may be any positive or negative number and is reduced to its sign.
NativeResult string_locale_compare(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<TwoTexts> a = two_texts(receiver, argv, argc);
  if (!a) return native_threw();
  const int c = a->s->units().compare(a->t->units());
  return native_value(abi::box_int(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}

NativeResult string_match(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("String.match");
  return native_value(abi::kNull);
}

// The code unit of a char code, its low 16 bits; false after the conversion raised.
bool char_code_unit(Value v, char16_t& unit) {
  // Wraps instead of rejecting: 65601 is 0x10041 and gives 0x41, and -1 gives 0xFFFF.
  std::int32_t i;
  if (abi::is_int(v)) {
    i = abi::as_int(v);
  } else if (abi::is_double(v) && abi::as_double(v) > -2147483649.0 && abi::as_double(v) < 2147483648.0) {
    i = static_cast<std::int32_t>(abi::as_double(v));  // ToInt32 of a double in range truncates
  } else {
    const Result<std::int32_t> r = object::to_int32(v);
    if (!r) return false;
    i = *r;
  }
  unit = static_cast<char16_t>(static_cast<std::uint32_t>(i) & 0xFFFF);
  return true;
}

NativeResult string_from_char_code(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0) return native_value(text_value(object::empty_string()));
  char16_t unit = 0;
  if (argc == 1) {
    // One unit: its atom from the table, without building the text.
    if (!char_code_unit(argv[0], unit)) return native_threw();
    return native_value(text_value(object::unit_string(unit)));
  }
  std::u16string out;
  out.reserve(argc);
  for (std::uint64_t i = 0; i < argc; ++i) {
    if (!char_code_unit(argv[i], unit)) return native_threw();
    out.push_back(unit);
  }
  return native_value(new_text(out));
}

}  // namespace

// Returns -1 when t does not occur at or after from. An empty t matches at once at the clamped
// start. The size test precedes the subtraction, which would wrap around in unsigned arithmetic if
// t were longer than s.
std::int64_t find_units(std::u16string_view s, std::u16string_view t, std::uint64_t from) {
  if (from > s.size()) from = s.size();
  if (t.empty()) return static_cast<std::int64_t>(from);
  if (s.size() < t.size() || from > s.size() - t.size()) return -1;
  const std::size_t p = s.find(t, from);
  return p == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(p);
}

// Here from is the highest position at which a match may start, not where it must end. It is
// lowered to s.size() - t.size(), the last place t fits, and the length test before keeps that
// difference from wrapping.
std::int64_t rfind_units(std::u16string_view s, std::u16string_view t, std::uint64_t from) {
  if (from > s.size()) from = s.size();
  if (s.size() < t.size()) return -1;
  if (t.empty()) return static_cast<std::int64_t>(from);
  const std::size_t p = s.rfind(t, std::min<std::uint64_t>(from, s.size() - t.size()));
  return p == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(p);
}

void expand_replacement(std::u16string& out, std::u16string_view r, std::u16string_view s, std::uint64_t p,
                        std::uint64_t n) {
  // Appends r to out with its $ sequences replaced; p and n delimit the match in s. For the match
  // "b" in "abcabc", the backtick form adds "a" and the apostrophe form adds "cabc".
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char16_t c = r[i];
    if (c == u'$' && i + 1 < r.size()) {
      const char16_t next = r[i + 1];
      if (next == u'$') {
        // Skipping the second $ keeps it from starting a sequence of its own: "$$&" gives "$&" and
        // not the match.
        out += u'$';
        ++i;
        continue;
      }
      if (next == u'&') {
        out += s.substr(p, n);
        ++i;
        continue;
      }
      if (next == u'`') {
        out += s.substr(0, p);
        ++i;
        continue;
      }
      if (next == u'\'') {
        out += s.substr(p + n);
        ++i;
        continue;
      }
    }
    out += c;
  }
}

std::u16string case_map(std::u16string_view units, bool upper) {
  // Pure ASCII text is mapped by adding or subtracting 32 and never reaches ICU. Other text goes
  // through a repaired copy, which is also the result when it is too long for ICU or the mapping
  // fails, so no error is reported to the caller.
  bool ascii = true;
  for (const char16_t c : units) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::u16string out(units);
    for (char16_t& c : out) {
      if (upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (!upper && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
  }
  // Unpaired surrogates become U+FFFD before mapping.
  std::u16string clean(units);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char16_t c = clean[i];
    if (U16_IS_LEAD(c) && i + 1 < clean.size() && U16_IS_TRAIL(clean[i + 1])) {
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      clean[i] = 0xFFFD;
    }
  }
  if (clean.size() > static_cast<std::size_t>(INT32_MAX / 3)) return clean;  // beyond ICU's lengths
  const auto len = static_cast<std::int32_t>(clean.size());
  std::u16string out(clean.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset for each attempt, because ICU functions return at once when handed an error code that
    // already signals failure.
    UErrorCode err = U_ZERO_ERROR;
    auto* src = reinterpret_cast<const UChar*>(clean.data());
    auto* dst = reinterpret_cast<UChar*>(out.data());
    const auto cap = static_cast<std::int32_t>(out.size());
    // The root locale: full, locale-independent mappings with final sigma in context.
    const std::int32_t n = upper ? u_strToUpper(dst, cap, src, len, "", &err) : u_strToLower(dst, cap, src, len, "", &err);
    // On overflow ICU returns the length it needs, and the second attempt gets exactly that. A
    // missing terminator for lack of room is only a warning, which U_FAILURE does not count.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return clean;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return clean;
}

void install_string(Installer& in) {
  // Needs the String class object to exist, since its hook is set at once. call_hook serves the
  // class called as a function. The locale variants share the plain case functions, and valueOf
  // shares toString's.
  AsClass* s = object::builtin_classes().string;
  s->call_hook = &call_string;
  in.getter(s, "length", &string_length);
  in.method(s, "toString", &string_to_string);
  in.method(s, "valueOf", &string_to_string);
  in.method(s, "charAt", &string_char_at);
  in.method(s, "charCodeAt", &string_char_code_at);
  in.method(s, "concat", &string_concat);
  in.method(s, "indexOf", &string_index_of);
  in.method(s, "lastIndexOf", &string_last_index_of);
  in.method(s, "search", &string_search);
  in.method(s, "slice", &string_slice);
  in.method(s, "substring", &string_substring);
  in.method(s, "substr", &string_substr);
  in.method(s, "split", &string_split);
  in.method(s, "replace", &string_replace);
  in.method(s, "toLowerCase", &string_to_lower);
  in.method(s, "toLocaleLowerCase", &string_to_lower);
  in.method(s, "toUpperCase", &string_to_upper);
  in.method(s, "toLocaleUpperCase", &string_to_upper);
  in.method(s, "localeCompare", &string_locale_compare);
  in.method(s, "match", &string_match);
  in.static_method(s, "fromCharCode", &string_from_char_code);
}

}  // namespace orv::builtins
