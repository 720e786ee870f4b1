// The natives of JSON: `parse` (strict grammar, optional reviver walk) and `stringify` (toJSON,
// replacer function or name list, indentation, instances of classes by their public members).
// Reader, reviver and writer refuse nesting deeper than kMaxJsonDepth instead of exhausting the stack.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/families.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::ErrorText;
using object::native_threw;
using object::native_value;
using object::NamespaceSelector;
using object::NS_PUBLIC;
using object::ObjectKind;
using object::Result;

namespace {

// The reader counts the outermost bracket as depth 1, so 512 nested arrays parse and the 513th "["
// is a syntax error. The reviver and the writer count the root value as 0, so a scalar inside 512
// arrays sits at depth 512 and still passes there.
constexpr std::uint32_t kMaxJsonDepth = 512;

// Class objects count as callable along with functions, so a class can serve as reviver, replacer
// or toJSON.
bool is_callable(Value v) {
  if (!abi::is_object(v)) return false;
  const ObjectKind k = object::as_object(v)->kind;
  return k == ObjectKind::kFunction || k == ObjectKind::kClassObject;
}

// Starts from Object's slot defaults, as an ordinary instance would. Used for parsed objects and
// for the holder handed to revivers and replacers.
AsObject* new_plain_object() {
  AsClass* cls = object::builtin_classes().object;
  return object::new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kPlain);
}

// Built once on first use; restricting lookups to the public namespace keeps members in other
// namespaces out of JSON.
const NamespaceSelector& public_ns() {
  static const NamespaceSelector ns = NamespaceSelector::of(NS_PUBLIC);
  return ns;
}

// --- reader

class Reader {
 public:
  // Only a view is kept, so the text's units must outlive the Reader. Each parsing method starts
  // with i_ on its first unit and leaves it just past the last one; after a failure the position
  // has no meaning and the whole parse ends.
  explicit Reader(std::u16string_view text) : s_(text) {}

  // The whole text as one value; a syntax error raises #1132.
  Result<Value> parse_all() {
    const Result<Value> v = value(0);
    if (!v) return v;
    skip_space();
    // Anything but whitespace after the value is an error. This also rejects "01": number() stops
    // after the 0 and leaves the 1 unread.
    if (i_ != s_.size()) return fail();
    return v;
  }

 private:
  static std::unexpected<object::Thrown> fail() { return object::raise(ErrorText::kInvalidJson); }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r')) ++i_;
  }
  bool at(char16_t c) const { return i_ < s_.size() && s_[i_] == c; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'9'; }

  // Moves on only when the whole word matches. substr is clipped at the end of the text, so a
  // cut-off "tru" compares unequal instead of reading past it.
  bool word(std::u16string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  Result<Value> value(std::uint32_t depth) {
    skip_space();
    if (i_ >= s_.size()) return fail();
    switch (s_[i_]) {
      case u'"': {
        const Result<AsString*> str = string();
        if (!str) return std::unexpected(str.error());
        return object::string_value(*str);
      }
      case u'[': return array(depth + 1);
      case u'{': return object(depth + 1);
      case u't': return word(u"true") ? Result<Value>(abi::kTrue) : fail();
      case u'f': return word(u"false") ? Result<Value>(abi::kFalse) : fail();
      case u'n': return word(u"null") ? Result<Value>(abi::kNull) : fail();
      // Every other first unit goes to number(), which fails unless it finds a minus sign or a
      // digit. A stray "]" after a trailing comma is rejected this way.
      default: return number();
    }
  }

  // Checks the JSON grammar first and converts the accepted slice afterwards, so forms such as
  // "+1", ".5" or "1." never reach string_to_number. For "-12.5e3" the slice covers all seven
  // units.
  Result<Value> number() {
    const std::size_t start = i_;
    if (at(u'-')) ++i_;
    // A leading zero stands alone: no further integer digits are taken, only a fraction or an
    // exponent.
    if (at(u'0')) {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      return fail();
    }
    if (at(u'.')) {
      ++i_;
      if (!digit()) return fail();
      while (digit()) ++i_;
    }
    if (at(u'e') || at(u'E')) {
      ++i_;
      if (at(u'+') || at(u'-')) ++i_;
      if (!digit()) return fail();
      while (digit()) ++i_;
    }
    return abi::box_number(object::string_to_number(s_.substr(start, i_ - start)));
  }

  static int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  Result<AsString*> string() {
    const Result<std::u16string_view> units = string_units();
    if (!units) return std::unexpected(units.error());
    return object::new_string_utf16(*units);
  }

  // A string literal's units: a view of the text, or of buf_ when it holds escapes.
  Result<std::u16string_view> string_units() {
    if (!at(u'"')) return fail();
    ++i_;
    const std::size_t start = i_;
    // Fast path: no escape before the closing quotation mark.
    while (i_ < s_.size() && s_[i_] != u'"' && s_[i_] != u'\\' && s_[i_] >= 0x20) ++i_;
    if (at(u'"')) {
      ++i_;
      return s_.substr(start, i_ - 1 - start);
    }
    // Reached on a backslash, a control unit or the end of the text. The units scanned so far are
    // kept, and the loop resumes at the unit that stopped the scan, where control units and a
    // missing closing quote fail.
    buf_.assign(s_.substr(start, i_ - start));
    for (;;) {
      if (i_ >= s_.size()) return fail();
      const char16_t c = s_[i_++];
      if (c == u'"') break;
      if (c < 0x20) return fail();
      if (c != u'\\') {
        buf_.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return fail();
      const char16_t e = s_[i_++];
      switch (e) {
        case u'"': case u'/': case u'\\': buf_.push_back(e); break;
        case u'b': buf_.push_back(0x08); break;
        case u'f': buf_.push_back(0x0C); break;
        case u'n': buf_.push_back(0x0A); break;
        case u'r': buf_.push_back(0x0D); break;
        case u't': buf_.push_back(0x09); break;
        case u'u': {
          // Written as a subtraction from the size, which cannot underflow because i_ never passes
          // the end. With four units guaranteed, the loop below reads without further checks.
          if (s_.size() - i_ < 4) return fail();
          unsigned unit = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_digit(s_[i_++]);
            if (h < 0) return fail();
            unit = unit * 16 + static_cast<unsigned>(h);
          }
          buf_.push_back(static_cast<char16_t>(unit));
          break;
        }
        default: return fail();
      }
    }
    return std::u16string_view(buf_);
  }

  // Entered with i_ on the opening bracket. Elements are gathered in a vector first, and the Array
  // is created at its final length once the closing bracket is read.
  Result<Value> array(std::uint32_t depth) {
    if (depth > kMaxJsonDepth) return fail();
    ++i_;
    std::vector<Value> elements;
    skip_space();
    if (at(u']')) {
      ++i_;
    } else {
      for (;;) {
        const Result<Value> v = value(depth);
        if (!v) return v;
        elements.push_back(*v);
        skip_space();
        if (at(u',')) {
          ++i_;
          continue;
        }
        if (at(u']')) {
          ++i_;
          break;
        }
        return fail();
      }
    }
    return object::object_value(new_array(elements.data(), elements.size()));
  }

  Result<Value> object(std::uint32_t depth) {
    if (depth > kMaxJsonDepth) return fail();
    ++i_;
    const Value o = object::object_value(new_plain_object());
    skip_space();
    if (at(u'}')) {
      ++i_;
      return o;
    }
    for (;;) {
      skip_space();
      const Result<std::u16string_view> key = string_units();
      if (!key) return std::unexpected(key.error());
      // The key is interned before the member's value is parsed, because the view may point into
      // buf_, which the next string with an escape overwrites.
      AsString* name = object::intern_utf16(*key);
      skip_space();
      if (!at(u':')) return fail();
      ++i_;
      const Result<Value> v = value(depth);
      if (!v) return v;
      // Goes through the ordinary property write, so a repeated key assigns the same property
      // again and the later value stands. A failed write is passed on without raising a second
      // error.
      if (!object::set_property_by_value(o, object::string_value(name), public_ns(), *v, false)) {
        return std::unexpected(object::Thrown{});
      }
      skip_space();
      if (at(u',')) {
        ++i_;
        continue;
      }
      if (at(u'}')) {
        ++i_;
        return o;
      }
      return fail();
    }
  }

  std::u16string_view s_;
  std::size_t i_ = 0;
  // Scratch space reused by strings that hold escapes. A view returned from it lasts only until
  // string_units fills it again, so callers intern or copy the units at once.
  std::u16string buf_;
};

// The key as a String: an index as its decimal text.
Value key_text(Value key) {
  if (abi::is_int(key)) return object::string_value(object::new_string(object::int_to_decimal(abi::as_int(key))));
  return key;
}

// Walks depth first: the children are revived and stored back before the reviver is called for the
// value itself, with the holder as receiver. The reviver's result is returned, and the caller
// decides where to put it.
Result<Value> revive(Value holder, Value key, Value reviver, std::uint32_t depth) {
  if (depth > kMaxJsonDepth) return object::raise(ErrorText::kStackOverflow);
  const Result<Value> got = object::get_property_by_value(holder, key, public_ns());
  if (!got) return got;
  const Value v = *got;
  if (abi::is_object(v)) {
    AsObject* o = object::as_object(v);
    if (o->kind == ObjectKind::kArray) {
      // The length is read once, so elements a reviver appends are not visited. Indexes stop at
      // INT32_MAX because each one is boxed as an int32 key.
      const std::uint64_t n = o->payload.array.length;
      for (std::uint64_t i = 0; i < n && i <= INT32_MAX; ++i) {
        const Result<Value> r = revive(v, abi::box_int(static_cast<std::int32_t>(i)), reviver, depth + 1);
        if (!r) return r;
        // A reviver that shortened the array leaves later results without a place.
        if (i < o->payload.array.length) o->payload.array.data[i] = *r;
      }
    } else if (o->dynamic != nullptr && o->kind != ObjectKind::kFunction && o->kind != ObjectKind::kClassObject) {
      // A copy, since deleting or adding properties during the walk changes the object's own name
      // list.
      const std::vector<AsString*> names = o->dynamic->names;
      for (AsString* name : names) {
        const Result<Value> r = revive(v, object::string_value(name), reviver, depth + 1);
        if (!r) return r;
        // An undefined result removes the member here, whereas in the array branch undefined is
        // stored in the element so that the other indexes keep their places.
        if (abi::is_undefined(*r)) {
          object::delete_property(v, name);
        } else {
          object::set_dynamic_property(o, name, *r);
        }
      }
    }
  }
  const Value args[2] = {key_text(key), v};
  const NativeResult r = object::call_value(reviver, holder, args, 2);
  if (r.threw & 1) return std::unexpected(object::Thrown{});
  return r.value;
}

// Absent, null and undefined text are refused up front rather than converted to a string. A second
// argument that cannot be called is ignored.
NativeResult json_parse(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0 || abi::is_nullish(argv[0])) {
    object::raise(ErrorText::kInvalidJson);
    return native_threw();
  }
  const Result<AsString*> text = object::to_string(argv[0]);
  if (!text) return native_threw();
  Reader reader((*text)->units());
  const Result<Value> v = reader.parse_all();
  if (!v) return native_threw();
  if (argc < 2 || !is_callable(argv[1])) return native_value(*v);
  // The wrapper gives the root value a holder and a key like any other member, so the reviver is
  // called for it last and may replace the overall result.
  AsObject* holder = new_plain_object();
  object::set_dynamic_property(holder, object::empty_string(), *v);
  const Result<Value> r =
      revive(object::object_value(holder), object::string_value(object::empty_string()), argv[1], 0);
  if (!r) return native_threw();
  return native_value(*r);
}

// --- writer

enum class Wrote : std::uint8_t { kNothing, kWritten, kThrew };

// State of one stringify call. `gap` is the indentation of a single level and `indent` the sum for
// the current level, while `stack` holds the objects now being written, from outermost to
// innermost.
struct Writer {
  std::u16string out;
  std::u16string gap;
  std::u16string indent;
  std::vector<const AsObject*> stack;
  Value replacer = abi::kUndefined;
  bool replacer_is_function = false;
  bool has_names = false;
  std::vector<AsString*> names;

  // With an empty gap nothing is written, not even the line break, which gives the compact form.
  void write_indent() {
    if (gap.empty()) return;
    out += u'\n';
    out += indent;
  }

  void quote(std::u16string_view s) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    for (const char16_t c : s) {
      switch (c) {
        case 0x08: out += u"\\b"; break;
        case 0x09: out += u"\\t"; break;
        case 0x0A: out += u"\\n"; break;
        case 0x0C: out += u"\\f"; break;
        case 0x0D: out += u"\\r"; break;
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        default:
          if (c < 0x20) {
            out += u"\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += c;
          }
      }
    }
    out += u'"';
  }

  // Widens each char to one unit, which is right only for ASCII; it serves for number texts and
  // the fixed words.
  void ascii(std::string_view a) {
    for (const char c : a) out += static_cast<char16_t>(c);
  }

  Wrote value(Value holder, Value key, Value v, std::uint32_t depth);
  Wrote array(const AsObject* o, std::uint32_t depth);
  Wrote object(AsObject* o, std::uint32_t depth);
};

// Returns the value itself when it is not an object or has no callable toJSON. Otherwise the
// method runs on the object with the key's text, and its result is written instead.
Result<Value> call_to_json(Value v, Value key) {
  if (!abi::is_object(v)) return v;
  AsString* name = object::intern_str("toJSON");
  if (!object::has_property(v, name)) return v;
  const Result<Value> fn = object::get_property(v, name, public_ns(), nullptr);
  if (!fn) return fn;
  if (!is_callable(*fn)) return v;
  const Value arg = key_text(key);
  const NativeResult r = object::call_value(*fn, v, &arg, 1);
  if (r.threw & 1) return std::unexpected(object::Thrown{});
  return r.value;
}

// toJSON runs first and the function replacer then sees its result; only the final value picks the
// output form. Undefined, functions and class objects yield kNothing, which each caller treats in
// its own way.
Wrote Writer::value(Value holder, Value key, Value v, std::uint32_t depth) {
  // The cycle check below compares identities, so it cannot stop a toJSON or replacer that returns
  // a fresh nested object every time; this limit does.
  if (depth > kMaxJsonDepth) {
    object::raise(ErrorText::kStackOverflow);
    return Wrote::kThrew;
  }
  const Result<Value> j = call_to_json(v, key);
  if (!j) return Wrote::kThrew;
  v = *j;
  if (replacer_is_function) {
    const Value args[2] = {key_text(key), v};
    const NativeResult r = object::call_value(replacer, holder, args, 2);
    if (r.threw & 1) return Wrote::kThrew;
    v = r.value;
  }
  if (abi::is_double(v)) {
    const double d = abi::as_double(v);
    if (!std::isfinite(d)) {
      ascii("null");
    } else {
      ascii(object::number_to_string(d));
    }
    return Wrote::kWritten;
  }
  if (abi::is_int(v)) {
    ascii(object::int_to_decimal(abi::as_int(v)));
    return Wrote::kWritten;
  }
  if (abi::is_boolean(v)) {
    ascii(abi::as_boolean(v) ? "true" : "false");
    return Wrote::kWritten;
  }
  if (abi::is_null(v)) {
    ascii("null");
    return Wrote::kWritten;
  }
  if (abi::is_string(v)) {
    quote(object::as_string(v)->units());
    return Wrote::kWritten;
  }
  if (!abi::is_object(v)) return Wrote::kNothing;
  AsObject* o = object::as_object(v);
  if (o->kind == ObjectKind::kFunction || o->kind == ObjectKind::kClassObject) return Wrote::kNothing;
  // Only enclosing objects are on the stack, so the same object may appear twice side by side, and
  // an error is raised only when it contains itself.
  if (std::find(stack.begin(), stack.end(), o) != stack.end()) {
    object::raise(ErrorText::kCyclicJson);
    return Wrote::kThrew;
  }
  stack.push_back(o);
  const Wrote w = (o->kind == ObjectKind::kArray || o->kind == ObjectKind::kVector) ? array(o, depth) : object(o, depth);
  stack.pop_back();
  return w;
}

Wrote Writer::array(const AsObject* o, std::uint32_t depth) {
  const object::ElementsPayload& e = o->kind == ObjectKind::kVector ? o->payload.vector.elements : o->payload.array;
  // A copy, because toJSON or the replacer may resize the array while its elements are being
  // written.
  const std::vector<Value> elements(e.data, e.data + e.length);
  out += u'[';
  const std::size_t outer = indent.size();
  indent += gap;
  const Value self = object::object_value(o);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += u',';
    write_indent();
    const Wrote w = value(self, abi::box_int(static_cast<std::int32_t>(std::min<std::size_t>(i, INT32_MAX))),
                          elements[i], depth + 1);
    if (w == Wrote::kThrew) return w;
    // An element without a JSON form still needs its place, so [undefined, 1] becomes [null,1].
    if (w == Wrote::kNothing) ascii("null");
  }
  // The outer indentation returns before the closing bracket, which then lines up with the line
  // that opened the array. An empty array skips the line break and stays "[]".
  indent.resize(outer);
  if (!elements.empty()) write_indent();
  out += u']';
  return Wrote::kWritten;
}

// UTF-8 byte order equals code point order, which UTF-16 unit order does not: U+1F600 starts with
// unit 0xD83D and would sort before U+FF5E, but here it follows it.
bool code_point_less(const AsString* a, const AsString* b) { return object::to_utf8(a) < object::to_utf8(b); }

// Picks the keys first, then reads and writes each member. A name list applies at every level and
// in its own order; otherwise declared public members come sorted, followed by dynamic names in
// the order they are stored.
Wrote Writer::object(AsObject* o, std::uint32_t depth) {
  std::vector<AsString*> keys;
  if (has_names) {
    keys = names;
  } else {
    const AsClass* cls = o->cls;
    if (cls != nullptr && (cls->sealed != 0 || cls->has_class_index)) {
      for (const auto& [name, entries] : cls->instance_traits.traits) {
        for (const auto& [ns, trait] : entries) {
          if (ns != NS_PUBLIC) continue;
          // Methods are left out, and so are accessors whose `method` part is empty.
          if (trait.is_slot() || (trait.is_accessor() && trait.method.kind != object::MethodKind::kNone)) {
            keys.push_back(const_cast<AsString*>(name));
          }
        }
      }
      std::sort(keys.begin(), keys.end(), code_point_less);
    }
    if (o->dynamic != nullptr) {
      // Limits the duplicate search to the declared names. It is an index because push_back may
      // move the vector's storage. Names are compared by pointer, not by text.
      const std::size_t declared = keys.size();
      for (AsString* name : o->dynamic->names) {
        // A dynamic name that a trait also declares is written once.
        if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(declared), name) ==
            keys.begin() + static_cast<std::ptrdiff_t>(declared)) {
          keys.push_back(name);
        }
      }
    }
  }
  out += u'{';
  const std::size_t outer = indent.size();
  indent += gap;
  const Value self = object::object_value(o);
  bool any = false;
  for (AsString* name : keys) {
    const Value key = object::string_value(name);
    const Result<Value> member = object::get_property_by_value(self, key, public_ns());
    if (!member) return Wrote::kThrew;
    // Remembers where this member began. If its value has no JSON form, the comma, indentation and
    // key are cut off again: {a: undefined, b: 1} first grows to {"a": and shrinks back to {
    // before "b":1 is added.
    const std::size_t mark = out.size();
    if (any) out += u',';
    write_indent();
    quote(name->units());
    out += u':';
    if (!gap.empty()) out += u' ';
    const Wrote w = value(self, key, *member, depth + 1);
    if (w == Wrote::kThrew) return w;
    if (w == Wrote::kNothing) {
      out.resize(mark);
    } else {
      any = true;
    }
  }
  indent.resize(outer);
  if (any) write_indent();
  out += u'}';
  return Wrote::kWritten;
}

NativeResult json_stringify(Value, const Value* argv, std::uint64_t argc) {
  Writer w;
  if (argc >= 2) {
    w.replacer = argv[1];
    // A function and a name list exclude each other; a replacer of another kind has no effect.
    w.replacer_is_function = is_callable(argv[1]);
    if (abi::is_object(argv[1]) && object::as_object(argv[1])->kind == ObjectKind::kArray) {
      w.has_names = true;
      const object::ElementsPayload& e = object::as_object(argv[1])->payload.array;
      const std::vector<Value> elements(e.data, e.data + e.length);
      for (const Value x : elements) {
        // Only numbers and strings count as names; other entries are skipped. The result is
        // interned like the property names it will be looked up against.
        if (!abi::is_number(x) && !abi::is_string(x)) continue;
        const Result<AsString*> s = object::to_string(x);
        if (!s) return native_threw();
        w.names.push_back(object::intern_string(*s));
      }
    }
  }
  if (argc >= 3) {
    const Value space = argv[2];
    if (abi::is_number(space)) {
      const std::int32_t n = abi::is_int(space) ? abi::as_int(space) : object::double_to_int32(abi::as_double(space));
      // Counts above 10 are cut to 10 and those below 1 leave the compact form. A string indent is
      // likewise cut to its first 10 units.
      if (n >= 1) w.gap.assign(static_cast<std::size_t>(std::min(n, 10)), u' ');
    } else if (abi::is_string(space)) {
      const std::u16string_view units = object::as_string(space)->units();
      w.gap.assign(units.substr(0, std::min<std::size_t>(units.size(), 10)));
    }
  }
  AsObject* holder = new_plain_object();
  const Wrote r = w.value(object::object_value(holder), object::string_value(object::empty_string()),
                          argc >= 1 ? argv[0] : abi::kUndefined, 0);
  if (r == Wrote::kThrew) return native_threw();
  // A root without a JSON form, such as a function or a missing argument, gives the value
  // undefined rather than a string or an error.
  if (r == Wrote::kNothing) return native_value(abi::kUndefined);
  return native_value(object::string_value(object::new_string_utf16(w.out)));
}

}  // namespace

// Expects the JSON class to be registered already. The two bindings replace the placeholders
// entered for these names.
void install_json(Installer& in) {
  AsClass* json = object::find_class("JSON");
  in.static_method(json, "parse", &json_parse);
  in.static_method(json, "stringify", &json_stringify);
}

}  // namespace orv::builtins
