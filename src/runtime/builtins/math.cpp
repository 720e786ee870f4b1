// Math's static methods. Every computation is a routine of the shared math module, the one that
// translated code's Math entries call, so both roads give the same bits.

#include <cmath>
#include <limits>

#include "runtime/builtins/families.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/math_core.h"
#include "runtime/object/math_random.h"

namespace orv::builtins {

using object::Result;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A missing argument reads as NaN.
Result<double> number_arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  if (i >= argc) return kNaN;
  if (abi::is_number(argv[i])) return abi::number_of(argv[i]);
  // The conversion can fail, and the failure travels back inside the Result. The wrappers below
  // test it before they use the number.
  return object::to_number(argv[i]);
}

// Fn is a template argument, so each routine gets its own plain function whose address can be
// registered, with no lookup at call time.
template <double (*Fn)(double)>
NativeResult unary(Value, const Value* argv, std::uint64_t argc) {
  const Result<double> x = number_arg(argv, argc, 0);
  if (!x) return object::native_threw();
  return {0, abi::box_number(Fn(*x))};
}

template <double (*Fn)(double, double)>
NativeResult binary(Value, const Value* argv, std::uint64_t argc) {
  const Result<double> x = number_arg(argv, argc, 0);
  if (!x) return object::native_threw();
  // y is converted only once x has succeeded, so when the first conversion fails the second never
  // runs.
  const Result<double> y = number_arg(argv, argc, 1);
  if (!y) return object::native_threw();
  return {0, abi::box_number(Fn(*x, *y))};
}

// Every argument is converted, in order, even after a NaN.
template <bool kMax>
NativeResult extremum(Value, const Value* argv, std::uint64_t argc) {
  // The start value loses to every other number, so it also serves as the result for no arguments:
  // -Infinity for max, Infinity for min.
  double r = kMax ? -kInf : kInf;
  for (std::uint64_t i = 0; i < argc; ++i) {
    const Result<double> v = number_arg(argv, argc, i);
    if (!v) return object::native_threw();
    if (std::isnan(*v)) {
      // NaN is sticky: once r holds it, the isnan(r) test below skips the comparison, while the
      // loop goes on converting.
      r = kNaN;
    } else if (!std::isnan(r)) {
      // The two zeros compare equal, so the sign bit decides. For max(-0, 0), r is -0 when 0
      // arrives, signbit(r) is set and r becomes 0. For min(0, -0) the sign of the new value is
      // tested, and r becomes -0.
      const bool both_zero = *v == 0.0 && r == 0.0;
      if (kMax ? (r < *v || (both_zero && std::signbit(r))) : (r > *v || (both_zero && std::signbit(*v)))) r = *v;
    }
  }
  return {0, abi::box_number(r)};
}

NativeResult math_random_native(Value, const Value*, std::uint64_t) {
  return {0, abi::box_number(object::random_next())};
}

}  // namespace

void install_math(Installer& in) {
  // The class is looked up, not created, so Math has to be registered before this runs.
  AsClass* math = object::find_class("Math");
  in.static_method(math, "abs", &unary<object::math_abs>);
  in.static_method(math, "acos", &unary<object::math_acos>);
  in.static_method(math, "asin", &unary<object::math_asin>);
  in.static_method(math, "atan", &unary<object::math_atan>);
  in.static_method(math, "atan2", &binary<object::math_atan2>);
  in.static_method(math, "ceil", &unary<object::math_ceil>);
  in.static_method(math, "cos", &unary<object::math_cos>);
  in.static_method(math, "exp", &unary<object::math_exp>);
  in.static_method(math, "floor", &unary<object::math_floor>);
  in.static_method(math, "log", &unary<object::math_log>);
  in.static_method(math, "round", &unary<object::math_round>);
  in.static_method(math, "sin", &unary<object::math_sin>);
  in.static_method(math, "sqrt", &unary<object::math_sqrt>);
  in.static_method(math, "tan", &unary<object::math_tan>);
  in.static_method(math, "pow", &binary<object::math_pow>);
  in.static_method(math, "max", &extremum<true>);
  in.static_method(math, "min", &extremum<false>);
  in.static_method(math, "random", &math_random_native);
}

}  // namespace orv::builtins
