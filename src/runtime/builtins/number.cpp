/*
 * Turns numbers into fixed, exponent, precision and radix text, and converts values when Number,
 * int, uint or Boolean is called as a function. The natives convert and range-check their
 * arguments, then hand plain doubles and digit counts to the format functions, which do no
 * checking of those counts themselves. Precision text first finds the decimal exponent and then
 * goes through either the fixed or the exponent formatter. A failed conversion ends a native at
 * once with the threw result. The install functions attach all this to classes that must already
 * be in the builtin class table.
 */
#include "runtime/builtins/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "runtime/builtins/constant_natives.h"
#include "runtime/builtins/families.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::ErrorText;
using object::Result;

namespace {

// Integer digits of a magnitude below 1e21, the point and the longest exact fraction.
constexpr std::size_t kFixedBufferSize = 24 + 1100;

// The count of fraction digits that writes a finite double exactly: one per power of two below
// its lowest mantissa bit.
int exact_fraction_digits(double ax) {
  // frexp reports exponent 0 for zero, which would ask for 53 digits below.
  if (ax == 0.0) return 0;
  int k = 0;
  std::frexp(ax, &k);
  // frexp gives ax = m * 2^k with m in [0.5, 1), so the lowest of 53 mantissa bits is worth
  // 2^(k-53). For 2.5, k is 2 and the count is 51, an upper bound. Large values go negative and
  // clamp to 0; the smallest subnormal, 2^-1074, would give 1126 and clamps to 1074.
  return std::clamp(53 - k, 0, 1074);
}

// The decimal exponent of the scientific text ("1.23e+05" -> 5).
int exponent_of(std::string_view sci) {
  const std::size_t e = sci.find('e');
  int exp = 0;
  std::string_view digits = sci.substr(e + 1);
  const bool negative = !digits.empty() && digits.front() == '-';
  // from_chars does not accept a leading plus, so either sign is removed first and a minus is
  // applied at the end: "1.5e-07" parses 07 and returns -7.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  std::from_chars(digits.data(), digits.data() + digits.size(), exp);
  return negative ? -exp : exp;
}

Value text_value(const std::string& text) { return object::string_value(object::new_string(text)); }

// The receiver as a number: ints widen, doubles stay, the rest through ToNumber.
Result<double> receiver_number(Value v) {
  if (abi::is_number(v)) return abi::number_of(v);
  return object::to_number(v);
}

// An integer argument: an int as it is, anything else through ToNumber and ToInt32.
Result<std::int32_t> int_argument(Value v) {
  if (abi::is_int(v)) return abi::as_int(v);
  const Result<double> d = object::to_number(v);
  if (!d) return std::unexpected(d.error());
  return object::double_to_int32(*d);
}

NativeResult range_error(ErrorText id) {
  object::raise(id);
  return object::native_threw();
}

NativeResult number_to_radix_string(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<double> a = receiver_number(receiver);
  if (!a) return object::native_threw();
  // An undefined radix counts as absent, so it gives the decimal text and never reaches the range
  // check.
  if (argc == 0 || abi::is_undefined(argv[0])) return {0, text_value(object::number_to_string(*a))};
  const Result<std::int32_t> r = int_argument(argv[0]);
  if (!r) return object::native_threw();
  if (*r < 2 || *r > 36) return range_error(ErrorText::kRadixRange);
  // Radix 10 must not reach format_radix, which drops the fraction: 2.5 reads "2.5" here but "10"
  // in radix 2.
  if (*r == 10) return {0, text_value(object::number_to_string(*a))};
  return {0, text_value(format_radix(*a, *r))};
}

// toFixed and toExponential: the digit count is checked before the receiver is converted.
template <std::string (*Format)(double, int), ErrorText kRangeText>
NativeResult digits_native(Value receiver, const Value* argv, std::uint64_t argc) {
  std::int32_t d = 0;
  if (argc > 0) {
    const Result<std::int32_t> r = int_argument(argv[0]);
    if (!r) return object::native_threw();
    d = *r;
  }
  // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails along with 21.
  if (static_cast<std::uint32_t>(d) > 20) return range_error(kRangeText);
  const Result<double> a = receiver_number(receiver);
  if (!a) return object::native_threw();
  return {0, text_value(Format(*a, d))};
}

// Unlike digits_native, this converts the receiver before it looks at the argument, so a failing
// receiver is reported ahead of a bad precision.
NativeResult number_to_precision(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<double> a = receiver_number(receiver);
  if (!a) return object::native_threw();
  if (argc == 0 || abi::is_undefined(argv[0])) return {0, text_value(object::number_to_string(*a))};
  const Result<std::int32_t> p = int_argument(argv[0]);
  if (!p) return object::native_threw();
  // Zero would pass the unsigned comparison, so it is tested by itself; negative counts wrap to
  // large values and fail.
  if (*p == 0 || static_cast<std::uint32_t>(*p) > 21) return range_error(ErrorText::kToPrecisionRange);
  return {0, text_value(format_precision(*a, *p))};
}

NativeResult boolean_to_string(Value receiver, const Value*, std::uint64_t) {
  return {0, text_value(object::to_boolean(receiver) ? "true" : "false")};
}

NativeResult boolean_value_of(Value receiver, const Value*, std::uint64_t) {
  return {0, abi::box_boolean(object::to_boolean(receiver))};
}

}  // namespace

std::string format_fixed(double x, int digits) {
  // The 1e21 limit also bounds the buffer: at most 21 integer digits, a point and 1074 exact
  // fraction digits.
  if (!std::isfinite(x) || std::fabs(x) >= 1e21) return object::number_to_string(x);
  const double ax = std::fabs(x);
  // At least one digit beyond the kept ones is requested. That guarantees a point to find and a
  // digit to round on, even for 2^53, whose exact count is 0.
  const int precision = std::max(exact_fraction_digits(ax), digits + 1);
  char buf[kFixedBufferSize];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, precision);
  const std::string_view full(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t point = full.find('.');

  // The integer digits and the kept fraction digits as one run, rounded up when the next digit
  // is 5 or more: the expansion is exact, so that is ties away from zero.
  std::string run(full.substr(0, point));
  run.append(full.substr(point + 1, static_cast<std::size_t>(digits)));
  // One digit is enough to decide because nothing was rounded before it. 2.5 with no digits sees
  // '5' and gives "3"; 1.005 with two digits is stored slightly below that value, sees '4' and
  // gives "1.00".
  if (full[point + 1 + static_cast<std::size_t>(digits)] >= '5') {
    // The carry turns trailing nines into zeros and bumps the digit before them. For 9.99 with one
    // digit, run is "99", both become zero and a leading 1 makes "100".
    std::size_t i = run.size();
    while (i > 0 && run[i - 1] == '9') run[--i] = '0';
    if (i == 0) {
      run.insert(run.begin(), '1');
    } else {
      ++run[i - 1];
    }
  }
  std::string out;
  // Negative zero is not below zero and gets no sign, but a negative value that rounds to zero
  // keeps it: -0.001 with two digits gives "-0.00".
  if (x < 0) out += '-';
  // Counted from the right, after the carry, so that an added digit falls to the integer part:
  // "100" with one fraction digit splits into "10" and "0".
  const std::size_t int_digits = run.size() - static_cast<std::size_t>(digits);
  out.append(run, 0, int_digits);
  if (digits > 0) {
    out += '.';
    out.append(run, int_digits);
  }
  return out;
}

std::string format_exponential(double x, int digits) {
  if (!std::isfinite(x)) return object::number_to_string(x);
  // The natives pass at most 20 digits, so the text needs no more than 27 characters, exponent
  // included.
  char buf[64];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, digits);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const int exp = exponent_of(sci);
  std::string out;
  if (x < 0) out += '-';
  out.append(sci.substr(0, sci.find('e')));
  out += 'e';
  out += exp < 0 ? '-' : '+';
  // to_chars pads the exponent to two digits; printing it again from the integer drops the
  // padding, so e+07 becomes e+7.
  out += std::to_string(std::abs(exp));
  return out;
}

std::string format_precision(double x, int precision) {
  if (!std::isfinite(x)) return object::number_to_string(x);
  if (x == 0.0) return format_fixed(0.0, precision - 1);
  char buf[64];
  // The exponent is read after rounding to the requested precision. 99.99 at precision 3 becomes
  // 1.00e+02, so e is 2 and the fixed text is "100"; the unrounded exponent 1 would give "100.0",
  // one digit too many.
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, precision - 1);
  const int e = exponent_of(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  // Fixed text is used for exponents from -6 up to precision - 1. 123456 at precision 2 has e = 5
  // and gives "1.2e+5"; 0.000001 has e = -6, asks for 7 fraction digits and gives "0.0000010".
  if (e >= -6 && e < precision) return format_fixed(x, precision - 1 - e);
  return format_exponential(x, precision - 1);
}

std::string format_radix(double x, int radix) {
  if (!std::isfinite(x)) return object::number_to_string(x);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  double n = std::trunc(std::fabs(x));
  const double r = radix;
  std::string out;
  if (n == 0.0) out += '0';
  // Digits come out lowest first, so the sign is appended last and the whole text reversed: -255
  // in radix 16 builds "ff-" and returns "-ff". n stays a double, so magnitudes beyond the integer
  // types work too.
  while (n >= 1.0) {
    out += kDigits[static_cast<int>(std::fmod(n, r))];
    n = std::trunc(n / r);
  }
  if (x < 0) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

NativeResult call_number(Value, const Value* argv, std::uint64_t argc) {
  // No argument gives 0, which differs from an explicit undefined, since that goes through the
  // conversion.
  if (argc == 0) return {0, abi::box_number(0.0)};
  if (abi::is_number(argv[0])) return {0, abi::box_number(abi::number_of(argv[0]))};
  const Result<double> d = object::to_number(argv[0]);
  if (!d) return object::native_threw();
  return {0, abi::box_number(*d)};
}

NativeResult call_int(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0) return {0, abi::kIntZero};
  const Result<std::int32_t> i = int_argument(argv[0]);
  if (!i) return object::native_threw();
  return {0, abi::box_int(*i)};
}

NativeResult call_uint(Value, const Value* argv, std::uint64_t argc) {
  if (argc == 0) return {0, abi::kIntZero};
  const Result<std::int32_t> i = int_argument(argv[0]);
  if (!i) return object::native_threw();
  // The signed result's bits are reread as unsigned, so -1 becomes 4294967295.
  return {0, abi::box_uint(static_cast<std::uint32_t>(*i))};
}

NativeResult call_boolean(Value, const Value* argv, std::uint64_t argc) {
  return {0, abi::box_boolean(argc > 0 && object::to_boolean(argv[0]))};
}

void install_number_methods(Installer& in, AsClass* cls) {
  in.method(cls, "toString", &number_to_radix_string);
  in.method(cls, "toLocaleString", &number_to_radix_string);
  in.method(cls, "valueOf", &native_return_this);
  in.method(cls, "toFixed", &digits_native<format_fixed, ErrorText::kToFixedRange>);
  in.method(cls, "toExponential", &digits_native<format_exponential, ErrorText::kToExponentialRange>);
  in.method(cls, "toPrecision", &number_to_precision);
}

void install_number(Installer& in) {
  object::BuiltinClassTable& b = object::builtin_classes();
  b.number->call_hook = &call_number;
  b.int_class->call_hook = &call_int;
  b.uint_class->call_hook = &call_uint;
  // The three classes can share one set of natives because receiver_number takes both the int and
  // the double form.
  for (AsClass* cls : {b.number, b.int_class, b.uint_class}) install_number_methods(in, cls);
}

void install_boolean(Installer& in) {
  AsClass* boolean = object::builtin_classes().boolean;
  boolean->call_hook = &call_boolean;
  in.method(boolean, "toString", &boolean_to_string);
  in.method(boolean, "valueOf", &boolean_value_of);
}

}  // namespace orv::builtins
