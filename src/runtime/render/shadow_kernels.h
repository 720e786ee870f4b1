#pragma once

#include <cstddef>
#include <cstdint>

// The five shadow and bevel kernels, each in a scalar, an SSE4.1 4-lane and an AVX2 8-lane
// form that perform the same single-precision operations in the same order. The vector forms
// finish their last pixels with the scalar one.
namespace orv::render::sk {

enum class ShadowKernel : std::uint8_t { Behind, Inner, Any };
enum class BevelKernel : std::uint8_t { Inner, Any };

struct ShadowArgs {
  float rgb[4] = {0, 0, 0, 1};  // colour / 255, the fourth lane 1
  float alpha = 0;              // colour alpha / 255
  float strength = 0;
  bool inner = false, knockout = false, composite = true;
};

struct BevelArgs {
  float hi[4] = {0, 0, 0, 0};  // premultiplied highlight: r, g, b times its alpha, then alpha
  float sh[4] = {0, 0, 0, 0};  // premultiplied shadow colour likewise
  float strength = 0;
  bool has_inner = false, has_outer = false, knockout = false;
};

void shadow_scalar(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n);
void shadow_sse41(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n);
void shadow_avx2(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n);

void bevel_scalar(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                  std::size_t n);
void bevel_sse41(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                 std::size_t n);
void bevel_avx2(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                std::size_t n);

}  // namespace orv::render::sk
