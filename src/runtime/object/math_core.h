#pragma once

// The math routines shared by translated code's Math entries and the Math natives, so every road
// to sin, pow or log gives the same bits.

namespace orv::object {

double math_sin(double x);
double math_cos(double x);
double math_tan(double x);
double math_asin(double x);
double math_acos(double x);
double math_atan(double x);
double math_atan2(double y, double x);
double math_exp(double x);
// NaN for a NaN exponent and for |x| == 1 with an infinite exponent; the library's pow otherwise.
double math_pow(double x, double y);
// Natural logarithm by mantissa reduction and a polynomial in f / (2 + f); subnormals are scaled
// by 2^54 first.
double math_log(double x);
// Exact: the sign of a zero result follows the argument (floor(-0) is -0, ceil(-0.5) is -0).
double math_floor(double x);
double math_ceil(double x);
// floor(x + 0.5) with the sum rounded first; a result of zero is always +0.
double math_round(double x);
double math_sqrt(double x);
double math_abs(double x);

}  // namespace orv::object
