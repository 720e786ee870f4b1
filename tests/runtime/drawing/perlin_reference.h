#pragma once

// The turbulence reference code published with the SVG 1.1 feTurbulence filter, transcribed
// with its names, for the tests and the benchmark. Two additions follow the player's rules: a
// per-octave offset added to the point, and the lattice indices taken modulo 256 after the
// stitch adjustment (the published code masks them first, so its stitch test can never hold).
// The pixel mapping below the turbulence is the player's, written out from its rules.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace perlin_reference {

constexpr int BSize = 0x100;
constexpr int BM = 0xff;
constexpr int PerlinN = 0x1000;
constexpr long RAND_m = 2147483647;  // 2**31 - 1
constexpr long RAND_a = 16807;       // 7**5; primitive root of m
constexpr long RAND_q = 127773;      // m / a
constexpr long RAND_r = 2836;        // m % a

struct StitchInfo {
  long nWidth;  // How much to subtract to wrap for stitching.
  long nHeight;
  long nWrapX;  // Minimum value to wrap.
  long nWrapY;
};

struct Lattice {
  int uLatticeSelector[BSize + BSize + 2];
  double fGradient[4][BSize + BSize + 2][2];
};

inline long setup_seed(long lSeed) {
  if (lSeed <= 0) lSeed = -(lSeed % (RAND_m - 1)) + 1;
  if (lSeed > RAND_m - 1) lSeed = RAND_m - 1;
  return lSeed;
}

inline long random(long lSeed) {
  long result;
  result = RAND_a * (lSeed % RAND_q) - RAND_r * (lSeed / RAND_q);
  if (result <= 0) result += RAND_m;
  return result;
}

inline void init(Lattice& L, long lSeed) {
  double s;
  int i, j, k;
  lSeed = setup_seed(lSeed);
  for (k = 0; k < 4; k++) {
    for (i = 0; i < BSize; i++) {
      L.uLatticeSelector[i] = i;
      for (j = 0; j < 2; j++)
        L.fGradient[k][i][j] = (double)(((lSeed = random(lSeed)) % (BSize + BSize)) - BSize) / BSize;
      s = double(std::sqrt(L.fGradient[k][i][0] * L.fGradient[k][i][0] + L.fGradient[k][i][1] * L.fGradient[k][i][1]));
      L.fGradient[k][i][0] /= s;
      L.fGradient[k][i][1] /= s;
    }
  }
  while (--i) {
    k = L.uLatticeSelector[i];
    L.uLatticeSelector[i] = L.uLatticeSelector[j = (lSeed = random(lSeed)) % BSize];
    L.uLatticeSelector[j] = k;
  }
  for (i = 0; i < BSize + 2; i++) {
    L.uLatticeSelector[BSize + i] = L.uLatticeSelector[i];
    for (k = 0; k < 4; k++)
      for (j = 0; j < 2; j++) L.fGradient[k][BSize + i][j] = L.fGradient[k][i][j];
  }
}

inline double s_curve(double t) { return t * t * (3. - 2. * t); }
inline double lerp(double t, double a, double b) { return a + t * (b - a); }

inline double noise2(const Lattice& L, int nColorChannel, double vec[2], StitchInfo* pStitchInfo) {
  int bx0, bx1, by0, by1, b00, b10, b01, b11;
  double rx0, rx1, ry0, ry1, sx, sy, a, b, t, u, v;
  const double* q;
  int i, j;
  t = vec[0] + PerlinN;
  bx0 = ((int)t);
  bx1 = (bx0 + 1);
  rx0 = t - (int)t;
  rx1 = rx0 - 1.0f;
  t = vec[1] + PerlinN;
  by0 = ((int)t);
  by1 = (by0 + 1);
  ry0 = t - (int)t;
  ry1 = ry0 - 1.0f;
  // If stitching, adjust lattice points accordingly.
  if (pStitchInfo != nullptr) {
    if (bx0 >= pStitchInfo->nWrapX) bx0 -= pStitchInfo->nWidth;
    if (bx1 >= pStitchInfo->nWrapX) bx1 -= pStitchInfo->nWidth;
    if (by0 >= pStitchInfo->nWrapY) by0 -= pStitchInfo->nHeight;
    if (by1 >= pStitchInfo->nWrapY) by1 -= pStitchInfo->nHeight;
  }
  bx0 &= BM;
  bx1 &= BM;
  by0 &= BM;
  by1 &= BM;
  i = L.uLatticeSelector[bx0];
  j = L.uLatticeSelector[bx1];
  b00 = L.uLatticeSelector[i + by0];
  b10 = L.uLatticeSelector[j + by0];
  b01 = L.uLatticeSelector[i + by1];
  b11 = L.uLatticeSelector[j + by1];
  sx = double(s_curve(rx0));
  sy = double(s_curve(ry0));
  q = L.fGradient[nColorChannel][b00];
  u = rx0 * q[0] + ry0 * q[1];
  q = L.fGradient[nColorChannel][b10];
  v = rx1 * q[0] + ry0 * q[1];
  a = lerp(sx, u, v);
  q = L.fGradient[nColorChannel][b01];
  u = rx0 * q[0] + ry1 * q[1];
  q = L.fGradient[nColorChannel][b11];
  v = rx1 * q[0] + ry1 * q[1];
  b = lerp(sx, u, v);
  return lerp(sy, a, b);
}

// The octave loop with the frequencies and stitch values already set.
inline double turbulence_core(const Lattice& L, int nColorChannel, const double* point, double fBaseFreqX,
                              double fBaseFreqY, int nNumOctaves, bool bFractalSum, StitchInfo* pStitchInfo,
                              const std::vector<std::array<double, 2>>& offsets) {
  double fSum = 0.0f;
  double vec[2];
  double ratio = 1;
  for (int nOctave = 0; nOctave < nNumOctaves; nOctave++) {
    const double ox = nOctave < int(offsets.size()) ? offsets[nOctave][0] : 0;
    const double oy = nOctave < int(offsets.size()) ? offsets[nOctave][1] : 0;
    vec[0] = (point[0] + ox) * fBaseFreqX * ratio;
    vec[1] = (point[1] + oy) * fBaseFreqY * ratio;
    if (bFractalSum)
      fSum += double(noise2(L, nColorChannel, vec, pStitchInfo) / ratio);
    else
      fSum += double(std::fabs(noise2(L, nColorChannel, vec, pStitchInfo)) / ratio);
    ratio *= 2;
    if (pStitchInfo != nullptr) {
      // Update stitch values. Subtracting PerlinN before the multiplication and
      // adding it afterward simplifies to subtracting it once.
      pStitchInfo->nWidth *= 2;
      pStitchInfo->nWrapX = 2 * pStitchInfo->nWrapX - PerlinN;
      pStitchInfo->nHeight *= 2;
      pStitchInfo->nWrapY = 2 * pStitchInfo->nWrapY - PerlinN;
    }
  }
  return fSum;
}

inline double turbulence(const Lattice& L, int nColorChannel, const double* point, double fBaseFreqX,
                         double fBaseFreqY, int nNumOctaves, bool bFractalSum, bool bDoStitching, double fTileX,
                         double fTileY, double fTileWidth, double fTileHeight,
                         const std::vector<std::array<double, 2>>& offsets) {
  StitchInfo stitch;
  StitchInfo* pStitchInfo = nullptr;  // Not stitching when NULL.
  // Adjust the base frequencies if necessary for stitching.
  if (bDoStitching) {
    // When stitching tiled turbulence, the frequencies must be adjusted
    // so that the tile borders will be continuous.
    if (fBaseFreqX != 0.0) {
      double fLoFreq = double(std::floor(fTileWidth * fBaseFreqX)) / fTileWidth;
      double fHiFreq = double(std::ceil(fTileWidth * fBaseFreqX)) / fTileWidth;
      if (fBaseFreqX / fLoFreq < fHiFreq / fBaseFreqX)
        fBaseFreqX = fLoFreq;
      else
        fBaseFreqX = fHiFreq;
    }
    if (fBaseFreqY != 0.0) {
      double fLoFreq = double(std::floor(fTileHeight * fBaseFreqY)) / fTileHeight;
      double fHiFreq = double(std::ceil(fTileHeight * fBaseFreqY)) / fTileHeight;
      if (fBaseFreqY / fLoFreq < fHiFreq / fBaseFreqY)
        fBaseFreqY = fLoFreq;
      else
        fBaseFreqY = fHiFreq;
    }
    // Set up initial stitch values.
    pStitchInfo = &stitch;
    stitch.nWidth = int(fTileWidth * fBaseFreqX + 0.5f);
    stitch.nWrapX = fTileX * fBaseFreqX + PerlinN + stitch.nWidth;
    stitch.nHeight = int(fTileHeight * fBaseFreqY + 0.5f);
    stitch.nWrapY = fTileY * fBaseFreqY + PerlinN + stitch.nHeight;
  }
  return turbulence_core(L, nColorChannel, point, fBaseFreqX, fBaseFreqY, nNumOctaves, bFractalSum, pStitchInfo,
                         offsets);
}

// The player's byte mappings.
inline std::uint32_t clamp_byte(double c) {
  if (std::isnan(c) || c <= 0) return 0;
  return c >= 255 ? 255 : std::uint32_t(c);
}
inline std::uint32_t colour_byte(double v, bool fractal) {
  return clamp_byte(fractal ? (v * 255 + 255 + 0.5) * 0.5 : v * 255 + 0.5);
}

inline std::vector<std::uint32_t> fill(int w, int h, bool transparent, double base_x, double base_y, int octaves,
                                       long seed, bool stitch, bool fractal, std::uint32_t channels, bool gray,
                                       const std::vector<std::array<double, 2>>& offsets) {
  static Lattice L;
  init(L, seed);
  const double fx = base_x == 0 ? 0 : 1 / base_x, fy = base_y == 0 ? 0 : 1 / base_y;
  std::vector<std::uint32_t> out;
  out.reserve(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double point[2] = {double(x), double(y)};
      const auto turb = [&](int k) { return turbulence(L, k, point, fx, fy, octaves, fractal, stitch, 0, 0, w, h, offsets); };
      std::uint32_t c[3] = {0, 0, 0};
      std::uint32_t a = 255;
      int next = 0;
      if (gray) {
        c[0] = c[1] = c[2] = colour_byte(turb(0), fractal);
        if ((channels & 8) && transparent) {
          const double v = turb(1) * 255;
          a = clamp_byte(fractal ? (v + 255 + 0.5) * 0.5 : v + 0.5);
        }
      } else {
        for (int k = 0; k < 3; ++k) {
          if (channels & (1u << k)) c[k] = colour_byte(turb(next++), fractal);
        }
        if ((channels & 8) && transparent) {
          const double v = turb(next) * 255;
          a = clamp_byte(fractal ? (v + 255 + 0.5) * 0.5 : v + 0.5);
        }
      }
      if (a < 255) {
        for (std::uint32_t& v : c) v = (v * a + 127) / 255;
      }
      out.push_back(a << 24 | c[0] << 16 | c[1] << 8 | c[2]);
    }
  }
  return out;
}

}  // namespace perlin_reference
