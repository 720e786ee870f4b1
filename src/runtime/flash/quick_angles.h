#pragma once

// The turn of the tick blend: the cosine and sine of f * atan(t), a part f of the angle whose
// tangent is t, in one short chain of dependent steps where libm takes two long ones. The angle
// is split at the nearest multiple of 1/64 of the tangent (a table of its angle), the part of that
// angle at the nearest multiple of 1/64 of an angle (a table of its cosine and sine), and what
// remains of both, less than 1/64, goes through short series. Within about one unit in the last
// place over its range (the tests hold it to long double libm); outside it libm answers, so NaN
// and infinities come out as libm's do.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace orv::flash {

namespace angle_detail {
// atan(k / 64) for k = 0 to 128: the rounded value and its rounding error.
inline constexpr std::array<std::array<double, 2>, 129> kAtan{{
    {0x0.0p+0, 0x0.0p+0},
    {0x1.fff555bbb729bp-7, -0x1.220c39d4dff50p-61},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60},
    {0x1.7fb818430da2ap-5, -0x1.86ef8f794f105p-63},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.3f59f0e7c559dp-4, 0x1.ac4ce285df847p-58},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58},
    {0x1.be39ebe6f07c3p-4, 0x1.f7b8f29a05987p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.1e1fafb043727p-3, -0x1.b485914dacf8cp-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57},
    {0x1.5c9811e3ec26ap-3, -0x1.054ab2c010f3dp-58},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.9a6a8e96c8626p-3, 0x1.cf601e7b4348ep-59},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61},
    {0x1.d77d5df205736p-3, 0x1.c648d1534597ep-57},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.09dc597d86362p-2, 0x1.62e47390cb865p-56},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57},
    {0x1.278372057ef46p-2, -0x1.077cdd36dfc81p-56},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.44aa436c2af0ap-2, -0x1.5d5e43c55b3bap-56},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57},
    {0x1.614840309cfe2p-2, -0x1.a725715711f00p-56},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.7d5604b63b3f7p-2, 0x1.69c885c2b249ap-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56},
    {0x1.98cd5454d6b18p-2, 0x1.9e6c988fd0a77p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.b3a911da65c6cp-2, 0x1.ae187b1ca5040p-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56},
    {0x1.cde53432c1351p-2, -0x1.a2cfa4418f1adp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.e77eb7f175a34p-2, 0x1.0e53dc1bf3435p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57},
    {0x1.0039c73c1a40cp-1, -0x1.b32c949c9d593p-55},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.0c6145b5b43dap-1, 0x1.974fa13b5404fp-58},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58},
    {0x1.1835a88be7c13p-1, 0x1.c621cec00c301p-55},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.23b71e2cc9e6ap-1, 0x1.c421c9f38224ep-57},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56},
    {0x1.2ee628406cbcap-1, 0x1.c5d5e9ff0cf8dp-55},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.39c391cd4171ap-1, -0x1.2304331d8bf46p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56},
    {0x1.445065b795b56p-1, -0x1.f76d0163f79c8p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.4e8de5bb6ec04p-1, 0x1.4a33dbeb3796cp-55},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55},
    {0x1.587d81f732fbbp-1, -0x1.5e5c9d8c5a950p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.6220d115d7b8ep-1, -0x1.2b785350ee8c1p-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56},
    {0x1.6b798920b3d99p-1, -0x1.a80386188c50ep-55},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.748978fba8e0fp-1, 0x1.7b2a6165884a1p-59},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55},
    {0x1.7d528289fa093p-1, 0x1.560821e2f3aa9p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.85d69576cc2c5p-1, 0x1.6b66e7fc8b8c3p-57},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55},
    {0x1.8e17aa99cc05ep-1, -0x1.ec182ab042f61p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
    {0x1.9617bfeebaf28p-1, 0x1.0032c8866f9b2p-56},
    {0x1.9a000a935bd8ep-1, 0x1.59411df0dccefp-56},
    {0x1.9dd8d51585769p-1, -0x1.ae877ffec0468p-55},
    {0x1.a1a25f2c82506p-1, -0x1.8b4c3611182fcp-57},
    {0x1.a55ce84fecd16p-1, -0x1.21ee7dfa97e23p-55},
    {0x1.a908afa5b1d4ap-1, -0x1.5d7be5d5f808bp-56},
    {0x1.aca5f3f19ab96p-1, 0x1.e8e23fc4ff624p-55},
    {0x1.b034f38649c88p-1, -0x1.be88d6936f833p-55},
    {0x1.b3b5ec3794397p-1, -0x1.2985d9907b080p-55},
    {0x1.b7291b4e25bdap-1, -0x1.c49cc26e63660p-56},
    {0x1.ba8ebd7c5a191p-1, 0x1.e58aede56b11ep-55},
    {0x1.bde70ed439fe7p-1, -0x1.a2b56372c05efp-56},
    {0x1.c1324abe8915dp-1, 0x1.5de7930719b20p-61},
    {0x1.c470abf2d3d01p-1, 0x1.6a61dbf199479p-56},
    {0x1.c7a26c706c612p-1, -0x1.09a8c1f8a4817p-56},
    {0x1.cac7c57846f9ep-1, 0x1.0dae13ad18a6bp-55},
    {0x1.cde0ef87a615dp-1, 0x1.88b5df85eda52p-56},
    {0x1.d0ee2253886a6p-1, 0x1.2c9f73793ddedp-55},
    {0x1.d3ef94c4cabf9p-1, 0x1.ea50304a31a71p-57},
    {0x1.d6e57cf4f0acap-1, -0x1.763b9456ae66ep-55},
    {0x1.d9d0102b87e53p-1, 0x1.9dff587921d15p-55},
    {0x1.dcaf82dc1a6f4p-1, -0x1.f99cb3ddd4790p-55},
    {0x1.df8408a4a4bf5p-1, 0x1.0f428b385436fp-55},
    {0x1.e24dd44c855d1p-1, 0x1.f7ac612ab33d8p-55},
    {0x1.e50d17c3dc497p-1, -0x1.844a35b61a4b4p-55},
    {0x1.e7c2042350f87p-1, -0x1.0e14d8d5a7dd8p-57},
    {0x1.ea6cc9ac363efp-1, 0x1.64f83238896e5p-58},
    {0x1.ed0d97c9041c9p-1, -0x1.2629e3b5da490p-58},
    {0x1.efa49d0e1fcefp-1, 0x1.85c3eaf843caap-55},
    {0x1.f232073aeb172p-1, -0x1.5f5b3a2cdfc2cp-55},
    {0x1.f4b6033b14105p-1, -0x1.c5354f363c7eep-58},
    {0x1.f730bd281f69bp-1, 0x1.007887af0cbbdp-56},
    {0x1.f9a2604b273d7p-1, 0x1.59fb0e0020faap-55},
    {0x1.fc0b171ec926cp-1, -0x1.3337369af334fp-58},
    {0x1.fe6b0b513e96ap-1, -0x1.82c681ffe40a2p-56},
    {0x1.006132e34d617p+0, 0x1.b343dfa868d93p-54},
    {0x1.0188a74d94efcp+0, -0x1.de8df32afb52dp-54},
    {0x1.02abf692f6d0cp+0, -0x1.7e03a29351e05p-54},
    {0x1.03cb33fd99ad1p+0, 0x1.97daa58fd9fa9p-54},
    {0x1.04e67277a01d7p+0, 0x1.7115496c13eb6p-57},
    {0x1.05fdc48c884c5p+0, 0x1.1c07d0e3c5400p-54},
    {0x1.07113c6a93a21p+0, 0x1.c2bc4d3a3e69fp-56},
    {0x1.0820ebe435222p+0, -0x1.f36f8ddb2aea1p-54},
    {0x1.092ce471853ccp+0, 0x1.269f9b3e200c2p-55},
    {0x1.0a353731b9f23p+0, 0x1.95b45bbe0eb51p-55},
    {0x1.0b39f4eca23aep+0, 0x1.25934545c016cp-54},
    {0x1.0c3b2e1423c0fp+0, -0x1.ac7ddfb7312b5p-55},
    {0x1.0d38f2c5ba09fp+0, -0x1.bd0dc231bfd70p-54},
    {0x1.0e3352cbf6450p+0, -0x1.4e55e38fb33b0p-54},
    {0x1.0f2a5d9fff026p+0, 0x1.e6ac2e9161719p-55},
    {0x1.101e226b0f2b4p+0, -0x1.ca14e83b1fd9ap-55},
    {0x1.110eb007f39f7p+0, -0x1.12b2ff85e5500p-54},
    {0x1.11fc150486eeap+0, 0x1.b640c9c014a5ap-54},
    {0x1.12e65fa32aaedp+0, -0x1.f25b08b14d8d6p-54},
    {0x1.13cd9ddc3dfe6p+0, 0x1.00949f8187484p-56},
    {0x1.14b1dd5f90ce1p+0, -0x1.212d570a63fa2p-56},
    {0x1.15932b95d395fp+0, -0x1.ba87ea99b85f1p-54},
    {0x1.167195a203265p+0, 0x1.1a5aca105c6aep-54},
    {0x1.174d2862d04ccp+0, 0x1.dff7f9a86ea82p-54},
    {0x1.1825f074030d9p+0, -0x1.9523f0af0d3b5p-58},
    {0x1.18fbfa2fd93b8p+0, 0x1.6fe2c91a1ae8dp-55},
    {0x1.19cf51b0603ddp+0, -0x1.4b79cf12e503dp-55},
    {0x1.1aa002d0c9dabp+0, 0x1.b3a673c04199ap-55},
    {0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54}
}};
// cos(k / 64) and sin(k / 64) for k = 0 to 80, each rounded.
inline constexpr std::array<std::array<double, 2>, 81> kCosSin{{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.fff000155549fp-1, 0x1.fffaaaaeeeed5p-7},
    {0x1.ffc00155527d3p-1, 0x1.ffeaaaeeee86fp-6},
    {0x1.ff7006bfdf99fp-1, 0x1.7fdc01032fba9p-5},
    {0x1.ff0015549f4d3p-1, 0x1.ffaaaeeed4edbp-5},
    {0x1.fe7034129ef6fp-1, 0x1.3facb12d1755bp-4},
    {0x1.fdc06bf7e6b9bp-1, 0x1.7f701032550e4p-4},
    {0x1.fcf0c800e99b1p-1, 0x1.bf1b78568391dp-4},
    {0x1.fc015527d5bd3p-1, 0x1.feaaeee86ee36p-4},
    {0x1.faf22263c4bd3p-1, 0x1.1f0d3d7afceafp-3},
    {0x1.f9c340a7cc428p-1, 0x1.3eb312c5d66cbp-3},
    {0x1.f874c2e1eecf6p-1, 0x1.5e44fcfa126f3p-3},
    {0x1.f706bdf9ece1cp-1, 0x1.7dc102fbaf2b5p-3},
    {0x1.f57948cff6797p-1, 0x1.9d252d0cec312p-3},
    {0x1.f3cc7c3b3d16ep-1, 0x1.bc6f84edc6199p-3},
    {0x1.f20073086649fp-1, 0x1.db9e15fb5a5d0p-3},
    {0x1.f01549f7deea1p-1, 0x1.faaeed4f31577p-3},
    {0x1.ee0b1fbc0f11cp-1, 0x1.0cd00cef36436p-2},
    {0x1.ebe214f76efa8p-1, 0x1.1c37d64c6b876p-2},
    {0x1.e99a4c3a7cd83p-1, 0x1.2b8ddc43eb49fp-2},
    {0x1.e733ea0193d40p-1, 0x1.3ad129769d3d8p-2},
    {0x1.e4af14b2a449cp-1, 0x1.4a00c9b0f3d20p-2},
    {0x1.e20bf49acd6c1p-1, 0x1.591bc9fa2f597p-2},
    {0x1.df4ab3ebd875ep-1, 0x1.682138a38d7f7p-2},
    {0x1.dc6b7eb995912p-1, 0x1.7710255764214p-2},
    {0x1.d96e82f71a9dcp-1, 0x1.85e7a12826949p-2},
    {0x1.d653f073e4040p-1, 0x1.94a6be9f546c5p-2},
    {0x1.d31bf8d8d7c06p-1, 0x1.a34c91cc50ccap-2},
    {0x1.cfc6cfa52ad9fp-1, 0x1.b1d8305321617p-2},
    {0x1.cc54aa2b2972ep-1, 0x1.c048b17b140a3p-2},
    {0x1.c8c5bf8ce1a84p-1, 0x1.ce9d2e3d4a51fp-2},
    {0x1.c51a48b8b175ep-1, 0x1.dcd4c15329c9ap-2},
    {0x1.c1528065b7d50p-1, 0x1.eaee8744b05f0p-2},
    {0x1.bd6ea310294f5p-1, 0x1.f8e99e76abc97p-2},
    {0x1.b96eeef58840ep-1, 0x1.0362939c69955p-1},
    {0x1.b553a410c104ep-1, 0x1.0a4021e9e1001p-1},
    {0x1.b11d04162a4c6p-1, 0x1.110d0c4b69c3bp-1},
    {0x1.accb526f69de5p-1, 0x1.17c8e5f2eedb0p-1},
    {0x1.a85ed4373e02dp-1, 0x1.1e7343236574cp-1},
    {0x1.a3d7d0352bdcfp-1, 0x1.250bb93788bbbp-1},
    {0x1.9f368ed912f85p-1, 0x1.2b91dea88421ep-1},
    {0x1.9a7b5a36a6514p-1, 0x1.32054b148bc4fp-1},
    {0x1.95a67e00cb1fdp-1, 0x1.386597456282bp-1},
    {0x1.90b84784ddaf7p-1, 0x1.3eb25d36cd53ap-1},
    {0x1.8bb105a5dc900p-1, 0x1.44eb381cf386bp-1},
    {0x1.869108d77a6c6p-1, 0x1.4b0fc46aab761p-1},
    {0x1.8158a31916d5dp-1, 0x1.511f9fd7b351cp-1},
    {0x1.7c0827f09e54fp-1, 0x1.571a6966d59b3p-1},
    {0x1.769fec655211fp-1, 0x1.5cffc16bf8f0dp-1},
    {0x1.712046fa77678p-1, 0x1.62cf49921ac79p-1},
    {0x1.6b898fa9efb5dp-1, 0x1.6888a4e134b2fp-1},
    {0x1.65dc1fdeb8cbap-1, 0x1.6e2b77c40bde1p-1},
    {0x1.6018526f563dfp-1, 0x1.73b7680dea578p-1},
    {0x1.5a3e839824077p-1, 0x1.792c1d0041d52p-1},
    {0x1.544f10f592ca5p-1, 0x1.7e893f5037959p-1},
    {0x1.4e4a597e4e10ep-1, 0x1.83ce792c1906ep-1},
    {0x1.4830bd7d4ceb3p-1, 0x1.88fb7640b8da2p-1},
    {0x1.42029e8bcd474p-1, 0x1.8e0fe3beb42f8p-1},
    {0x1.3bc05f8b3a656p-1, 0x1.930b705f9f85ap-1},
    {0x1.356a649efec9dp-1, 0x1.97edcc6b1b193p-1},
    {0x1.2f011326420e4p-1, 0x1.9cb6a9bbce64bp-1},
    {0x1.2884d1b592f81p-1, 0x1.a165bbc44a6f1p-1},
    {0x1.21f608107e37ap-1, 0x1.a5fab793d29c8p-1},
    {0x1.1b551f2312386p-1, 0x1.aa7553db0bb41p-1},
    {0x1.14a280fb5068cp-1, 0x1.aed548f090ceep-1},
    {0x1.0dde98c28c628p-1, 0x1.b31a50d56de8fp-1},
    {0x1.0709d2b6b95eep-1, 0x1.b74427397fca2p-1},
    {0x1.00249c23a6603p-1, 0x1.bb52897fb9032p-1},
    {0x1.f25ec6b852fc2p-2, 0x1.bf4536c24bb85p-1},
    {0x1.e4552f6675828p-2, 0x1.c31befd6b7f98p-1},
    {0x1.d62d52e9fdfa9p-2, 0x1.c6d67751be646p-1},
    {0x1.c7e813bf862f7p-2, 0x1.ca74918b36d3dp-1},
    {0x1.b9865639d0596p-2, 0x1.cdf604a1cadcep-1},
    {0x1.ab09007382047p-2, 0x1.d15a987e93dfcp-1},
    {0x1.9c70fa40c279dp-2, 0x1.d4a216d89c717p-1},
    {0x1.8dbf2d20bd903p-2, 0x1.d7cc4b3844e67p-1},
    {0x1.7ef4842f0bccdp-2, 0x1.dad902fa8ac87p-1},
    {0x1.7011ec1500bd6p-2, 0x1.ddc80d5433024p-1},
    {0x1.611852fae0769p-2, 0x1.e0993b54d68f6p-1},
    {0x1.5208a878fd239p-2, 0x1.e34c5fe9d17ebp-1},
    {0x1.42e3dd88bd952p-2, 0x1.e5e14fe11418cp-1}
}};

// For 0 <= x <= 2: 64 x, the nearest integer k to it and k as an index. Adding 1.5 * 2^52 to
// 64 x rounds it to an integer that sits in the low bits of the sum.
struct Step {
  double scaled;  // 64 x, exact
  double k;
  std::size_t index;
};
inline Step nearest_step(double x) {
  constexpr double kRounder = 0x1.8p52;
  const double scaled = x * 64;
  const double rounded = scaled + kRounder;
  return {scaled, rounded - kRounder, static_cast<std::size_t>(std::bit_cast<std::uint64_t>(rounded) & 0xFF)};
}
}  // namespace angle_detail

inline constexpr double kTurnTangentRange = 2;  // |t| up to here takes the tables

struct CosSin {
  double cos, sin;
};

// cos(f * atan(t)) and sin(f * atan(t)) for f in [0, 1].
[[gnu::always_inline]] inline CosSin cos_sin_of_turn_part(double t, double f) {
  const double x = std::fabs(t);
  if (!(x <= kTurnTangentRange) || !(f >= 0 && f <= 1)) {
    const double angle = f * std::atan(t);
    return {std::cos(angle), std::sin(angle)};
  }
  // atan(x) = atan(k / 64) + atan(r) with r = (x - k / 64) / (1 + x k / 64), |r| <= 1/128. The
  // numerator 64 x - k is exact: the two are within a factor of 2 of each other, or k is 0.
  const angle_detail::Step a = angle_detail::nearest_step(x);
  const auto& [a_high, a_low] = angle_detail::kAtan[a.index];
  const double r = (a.scaled - a.k) / (64 + x * a.k);
  // f * atan(k / 64), at most 1.11, split at the nearest j / 64: its rest d is exact, |d| <= 1/128.
  const double part = f * a_high;
  const angle_detail::Step b = angle_detail::nearest_step(part);
  const double d = (b.scaled - b.k) * (1.0 / 64);
  // atan(r) to r^7, the rest below 2^-69; the whole rest u = d + f (atan(r) + low), |u| < 1/63.
  const double r2 = r * r;
  const double atan_r = r + (r * r2) * ((-1.0 / 3 + r2 * (1.0 / 5)) + (r2 * r2) * (-1.0 / 7));
  const double u = d + f * (atan_r + a_low);
  // sin u to u^7 and cos u - 1 to u^6; the rest of each is below 2^-72.
  const double u2 = u * u;
  const double u4 = u2 * u2;
  const double sin_u = u + (u * u2) * ((-1.0 / 6 + u2 * (1.0 / 120)) + u4 * (-1.0 / 5040));
  const double cos_u_less_1 = u2 * ((-0.5 + u2 * (1.0 / 24)) + u4 * (-1.0 / 720));
  // The tabled angle turned on by u, the small corrections summed first.
  const auto& [cos_j, sin_j] = angle_detail::kCosSin[b.index];
  const double c = cos_j + (cos_j * cos_u_less_1 - sin_j * sin_u);
  const double s = sin_j + (sin_j * cos_u_less_1 + cos_j * sin_u);
  return {c, std::copysign(s, t)};
}

}  // namespace orv::flash
