/*
 * Implements the global functions for parsing numbers, testing them, escaping text and naming
 * classes. The text natives convert their first argument through string_argument, stop with
 * native_threw() if that raises, pass the UTF-16 units to a plain routine such as parse_int or
 * escape_text, and box the result. Those routines take and return ordinary C++ values and raise no
 * script exception themselves; bad input shows up as NaN or as text copied unchanged.
 */
#include "runtime/builtins/globals.h"

#include <cmath>
#include <limits>

#include "abi/utf8.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/object.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::Result;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr char kHex[] = "0123456789ABCDEF";

// Gives -1 for anything but a hex digit, so callers must test the sign before using the value.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of c as a digit of any radix up to 36, or 99.
int digit_value(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Only parse_float skips this set. parse_int has a shorter one (9 to 13, 32 and 160), so a leading
// U+3000 makes it return NaN.
bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Includes the bounds check, so scanning loops can run up to the end of the text without one of
// their own.
bool is_digit(std::u16string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

Value text_value(std::string_view utf8) { return object::string_value(object::new_string(utf8)); }
Value units_value(std::u16string_view units) { return object::string_value(object::new_string_utf16(units)); }

Result<AsString*> string_argument(const Value* argv, std::uint64_t argc) {
  return object::to_string(argc > 0 ? argv[0] : abi::kUndefined);
}

NativeResult global_parse_int(Value, const Value* argv, std::uint64_t argc) {
  // The string is converted before the radix, so its exception is the one reported when both would
  // throw.
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  std::uint32_t radix = 0;
  if (argc > 1) {
    if (abi::is_int(argv[1])) {
      // A negative radix wraps: -1 becomes 4294967295, which parse_int rejects as above 36.
      radix = static_cast<std::uint32_t>(abi::as_int(argv[1]));
    } else {
      const Result<double> r = object::to_number(argv[1]);
      if (!r) return object::native_threw();
      radix = object::double_to_uint32(*r);
    }
  }
  return {0, abi::box_number(parse_int((*s)->units(), radix))};
}

NativeResult global_parse_float(Value, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  return {0, abi::box_number(parse_float((*s)->units()))};
}

template <bool kNaNTest>
NativeResult number_test(Value, const Value* argv, std::uint64_t argc) {
  // Without an argument the answer is the one NaN would get: true for isNaN, false for isFinite.
  if (argc == 0) return {0, abi::box_boolean(kNaNTest)};
  const Result<double> d = object::to_number(argv[0]);
  if (!d) return object::native_threw();
  return {0, abi::box_boolean(kNaNTest ? std::isnan(*d) : std::isfinite(*d))};
}

NativeResult global_escape(Value, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  return {0, units_value(escape_text((*s)->units()))};
}

NativeResult global_unescape(Value, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  return {0, units_value(unescape_text((*s)->units()))};
}

template <bool kComponent>
NativeResult global_encode(Value, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  // The two encoders differ only in which ASCII characters they leave alone.
  return {0, text_value(encode_uri_text((*s)->units(), kComponent ? kUriComponentKeep : kUriKeep))};
}

NativeResult global_decode(Value, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> s = string_argument(argv, argc);
  if (!s) return object::native_threw();
  return {0, units_value(decode_uri_text((*s)->units()))};
}

NativeResult global_qualified_class_name(Value, const Value* argv, std::uint64_t argc) {
  return {0, text_value(class_name_of_value(argc > 0 ? argv[0] : abi::kUndefined))};
}

NativeResult global_qualified_superclass_name(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0) return {0, abi::kNull};
  const AsClass* cls = class_of_value(argv[0], true);
  // A value without a class, or whose class has no superclass, answers null.
  if (cls == nullptr || cls->superclass == nullptr) return {0, abi::kNull};
  return {0, text_value(cls->superclass->qualified_name)};
}

}  // namespace

// For " -0x1F" and radix 0 it skips the space, notes the sign, takes the prefix as radix 16 and
// returns -(1 * 16 + 15) = -31. The sum is a double, so long inputs lose precision instead of
// overflowing.
double parse_int(std::u16string_view s, std::uint32_t radix) {
  std::size_t i = 0;
  while (i < s.size() && ((s[i] >= 9 && s[i] <= 13) || s[i] == 32 || s[i] == 160)) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // The prefix counts only for radix 0 or 16. With radix 10, "0x1F" reads the 0 and stops at the
  // x.
  if ((radix == 0 || radix == 16) && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;
    radix = 16;
  } else if (radix == 0) {
    radix = 10;
  }
  if (radix < 2 || radix > 36) return kNaN;
  const auto r = static_cast<int>(radix);
  // At least one digit is required, so "", "-" and "0x" give NaN. The 99 for non-digits exceeds
  // every radix, so one comparison covers both cases.
  if (i >= s.size() || digit_value(s[i]) >= r) return kNaN;
  double value = 0.0;
  for (; i < s.size(); ++i) {
    const int d = digit_value(s[i]);
    // Trailing text is ignored: "12px" gives 12.
    if (d >= r) break;
    value = value * r + d;
  }
  return negative ? -value : value;
}

// Finds the longest prefix that forms a decimal number and leaves the conversion to
// string_to_number. "  3.14abc" has start 2 and ends with i at 6, so "3.14" is converted.
double parse_float(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_white_space(s[i])) ++i;
  // start lies before the sign, so the sign is part of the converted text; negative matters only
  // for Infinity.
  const std::size_t start = i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (s.substr(i).starts_with(u"Infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  const std::size_t int_start = i;
  while (is_digit(s, i)) ++i;
  std::size_t digits = i - int_start;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_start = i + 1;
    std::size_t j = frac_start;
    while (is_digit(s, j)) ++j;
    // A dot needs a digit on at least one side: "5." and ".5" pass, while a lone "." leaves digits
    // at 0 and gives NaN.
    if (digits > 0 || j > frac_start) {
      digits += j - frac_start;
      i = j;
    }
  }
  if (digits == 0) return kNaN;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent is taken only when a digit follows; otherwise i stays before the e, and "1e+"
    // reads as 1.
    if (is_digit(s, j)) {
      while (is_digit(s, j)) ++j;
      i = j;
    }
  }
  std::string ascii;
  ascii.reserve(i - start);
  // The narrowing cast loses nothing, because the scan accepted only digits, signs, the dot and e
  // or E.
  for (std::size_t k = start; k < i; ++k) ascii += static_cast<char>(s[k]);
  return object::string_to_number(std::string_view(ascii));
}

// Works on single UTF-16 units: a space becomes %20, U+0100 becomes %u0100, and a surrogate pair
// becomes two %u groups.
std::u16string escape_text(std::u16string_view s) {
  static constexpr std::u16string_view kKeep = u"@-_.*+/";
  std::u16string out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    if (is_ascii_alnum(c) || kKeep.find(c) != std::u16string_view::npos) {
      out += c;
    } else if (c < 256) {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    } else {
      out += u"%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(kHex[(c >> shift) & 15]);
    }
  }
  return out;
}

std::u16string unescape_text(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'%') {
      // Tries the six-unit form first, and only when all six units are there. A malformed escape
      // falls through and its percent sign is copied as it stands.
      if (i + 5 < s.size() && s[i + 1] == u'u') {
        int v = 0;
        bool ok = true;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
          const int h = hex_value(s[k]);
          ok = ok && h >= 0;
          // h may be -1 here, which spoils v, but ok remembers that and v is then not used.
          v = v * 16 + h;
        }
        if (ok) {
          out += static_cast<char16_t>(v);
          // Five here and one from the loop step over all six units of "%u0041", which yields the
          // single unit 0x41.
          i += 5;
          continue;
        }
      }
      if (i + 2 < s.size()) {
        const int h1 = hex_value(s[i + 1]);
        const int h2 = hex_value(s[i + 2]);
        if (h1 >= 0 && h2 >= 0) {
          out += static_cast<char16_t>(h1 * 16 + h2);
          i += 2;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

// Escapes the UTF-8 bytes, not the UTF-16 units, so U+00E9 turns into C3 A9 and comes out as
// %C3%A9.
std::string encode_uri_text(std::u16string_view s, std::string_view keep) {
  std::string utf8;
  abi::append_utf16_as_utf8(utf8, s);
  std::string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    // Unsigned, because a negative char would make the index into kHex negative.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80 && (is_ascii_alnum(b) || keep.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Gathers all bytes before converting to UTF-16, since one character may span several escapes:
// %C3%A9 must be joined before it can become U+00E9. Unescaped text goes through UTF-8 too, so it
// fits the same byte stream.
std::u16string decode_uri_text(std::u16string_view s) {
  std::string utf8;
  abi::append_utf16_as_utf8(utf8, s);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size()) {
      const int h1 = hex_value(static_cast<unsigned char>(utf8[i + 1]));
      const int h2 = hex_value(static_cast<unsigned char>(utf8[i + 2]));
      if (h1 >= 0 && h2 >= 0) {
        bytes += static_cast<char>(h1 * 16 + h2);
        i += 2;
        continue;
      }
    }
    // A percent sign without two hex digits after it is kept as plain text.
    bytes += utf8[i];
  }
  std::u16string out;
  out.reserve(bytes.size());
  abi::utf8_to_utf16(bytes, [&](char16_t u) { out += u; });
  return out;
}

void install_globals(Installer& in) {
  in.global_function("", "parseInt", &global_parse_int);
  in.global_function("", "parseFloat", &global_parse_float);
  in.global_function("", "isNaN", &number_test<true>);
  in.global_function("", "isFinite", &number_test<false>);
  in.global_function("", "escape", &global_escape);
  in.global_function("", "unescape", &global_unescape);
  in.global_function("", "encodeURIComponent", &global_encode<true>);
  in.global_function("", "encodeURI", &global_encode<false>);
  in.global_function("", "decodeURIComponent", &global_decode);
  in.global_function("", "decodeURI", &global_decode);
  in.global_function("flash.utils", "getQualifiedClassName", &global_qualified_class_name);
  in.global_function("flash.utils", "getQualifiedSuperclassName", &global_qualified_superclass_name);
}

}  // namespace orv::builtins
