#pragma once

// The constants of the Lanczos kernel's sine (lanczos_sine and its AVX2 form): 2^24 * 2 / pi and
// pi / 2 for the reduction, then the odd polynomial of the sine and the even one of the cosine
// on |r| <= pi / 4, in double precision.
namespace orv::render::lanczos_sine_consts {

inline constexpr double kHalfPiInverse24 = 0x1.45f306dc9c883p+23;
inline constexpr double kHalfPi = 0x1.921fb54442d18p+0;
inline constexpr double kS1 = -0x1.555545995a603p-3;
inline constexpr double kS2 = 0x1.1107605230bc4p-7;
inline constexpr double kS3 = -0x1.994eb3774cf24p-13;
inline constexpr double kC0 = 1.0;
inline constexpr double kC1 = -0x1.ffffffd0c621cp-2;
inline constexpr double kC2 = 0x1.55553e1068f19p-5;
inline constexpr double kC3 = -0x1.6c087e89a359dp-10;
inline constexpr double kC4 = 0x1.99343027bf8c3p-16;

}  // namespace orv::render::lanczos_sine_consts
