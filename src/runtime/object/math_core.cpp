/*
 * Supplies the math routines, mostly by forwarding to the C++ library. math_pow settles the cases
 * where the library's answer differs before calling it, and math_round is built on floor. math_log
 * does its own arithmetic on the bits of the double, using the word helpers to split x into a
 * power of two and a factor near 1.
 */
#include "runtime/object/math_core.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orv::object {
namespace {

// The low 21 bits of this part are zero, so its product with an exponent k is exact; kLn2Lo
// carries the rest of ln 2.
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3FE62E42FEE00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // 0x3DEA39EF35793C76
constexpr double kTwo54 = 1.80143985094819840000e+16;
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;

std::int32_t high_word(double x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32));
}
std::uint32_t low_word(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x)); }
double with_high_word(double x, std::int32_t hi) {
  const std::uint64_t bits = (std::uint64_t{static_cast<std::uint32_t>(hi)} << 32) | low_word(x);
  return std::bit_cast<double>(bits);
}

}  // namespace

double math_sin(double x) { return std::sin(x); }
double math_cos(double x) { return std::cos(x); }
double math_tan(double x) { return std::tan(x); }
double math_asin(double x) { return std::asin(x); }
double math_acos(double x) { return std::acos(x); }
double math_atan(double x) { return std::atan(x); }
double math_atan2(double y, double x) { return std::atan2(y, x); }
double math_exp(double x) { return std::exp(x); }

double math_floor(double x) { return std::floor(x); }
double math_ceil(double x) { return std::ceil(x); }
double math_round(double x) {
  // Ties go toward +Infinity: 2.5 gives 3 and -2.5 gives -2.
  const double s = std::floor(x + 0.5);
  return s == 0.0 ? 0.0 : s;
}
double math_sqrt(double x) { return std::sqrt(x); }
double math_abs(double x) { return std::fabs(x); }

double math_pow(double x, double y) {
  // std::pow returns 1 for pow(1, NaN) and for a base of 1 or -1 with an infinite exponent, so
  // these tests must come first.
  if (std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  if (std::fabs(x) == 1.0 && std::isinf(y)) return std::numeric_limits<double>::quiet_NaN();
  return std::pow(x, y);
}

double math_log(double x) {
  std::int32_t hx = high_word(x);
  const std::uint32_t lx = low_word(x);
  std::int32_t k = 0;
  if (hx < 0x00100000) {  // below 2^-1022, or negative
    if (((hx & 0x7FFFFFFF) | static_cast<std::int32_t>(lx)) == 0) return -std::numeric_limits<double>::infinity();
    if (hx < 0) return std::numeric_limits<double>::quiet_NaN();
    // Scaling by 2^54 makes a subnormal normal, so its exponent field can be read; k takes the 54
    // back.
    k -= 54;
    x *= kTwo54;
    hx = high_word(x);
  }
  if (hx >= 0x7FF00000) return x + x;  // +Infinity or NaN
  k += (hx >> 20) - 1023;
  hx &= 0x000FFFFF;
  // i is set when the mantissa is about sqrt(2) or more, and x is then halved and k raised. For x
  // = 3, k starts at 1 and 1.5 becomes 0.75 with k = 2, as 3 = 0.75 * 4.
  const std::int32_t i = (hx + 0x95F64) & 0x100000;
  x = with_high_word(x, hx | (i ^ 0x3FF00000));  // x or x / 2 into [sqrt(2)/2, sqrt(2))
  k += i >> 20;
  const double f = x - 1.0;
  const double dk = static_cast<double>(k);
  if ((0x000FFFFF & (2 + hx)) < 3) {  // |f| < 2^-20
    // An exact power of two: x = 8 has k = 3 and f = 0, leaving 3 * ln 2.
    if (f == 0.0) return k == 0 ? 0.0 : dk * kLn2Hi + dk * kLn2Lo;
    const double r = f * f * (0.5 - 0.33333333333333333 * f);
    return k == 0 ? f - r : dk * kLn2Hi - ((r - dk * kLn2Lo) - f);
  }
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  // Even and odd powers of z are summed apart, both stepping by w = z * z.
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double r = t2 + t1;
  // Positive only when hx lies from 0x6147A to 0x6B851, a mantissa of about 1.38 to 1.42; there f
  // * f / 2 is split off as its own term.
  if (((hx - 0x6147A) | (0x6B851 - hx)) > 0) {
    const double hfsq = 0.5 * f * f;
    return k == 0 ? f - (hfsq - s * (hfsq + r)) : dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
  }
  return k == 0 ? f - s * (f - r) : dk * kLn2Hi - ((s * (f - r) - dk * kLn2Lo) - f);
}

}  // namespace orv::object
