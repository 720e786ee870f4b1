#pragma once

#include <cstdint>

#include "runtime/drawing/render_filter.h"
#include "runtime/render/filters.h"
#include "runtime/render/shadow_kernels.h"

// The per-pixel stage of drop shadows, glows and bevels: each row reads the blurred source
// alpha at an offset and composites the coloured effect with the pixels in place.
namespace orv::render {

struct ShadowRowJob {
  std::uint32_t w = 0;
  const AlphaPatch* patch = nullptr;
  std::int64_t ox = 0, oy = 0;
  bool behind = false;
  sk::ShadowArgs args;
};

struct BevelColors {
  float hi[4] = {0, 0, 0, 0};  // straight r, g, b, a of the highlight, each / 255
  float sh[4] = {0, 0, 0, 0};
  float strength = 0;
};

struct BevelRowJob {
  std::uint32_t w = 0;
  const AlphaPatch* patch = nullptr;
  std::int64_t ox = 0, oy = 0;
  bool knockout = false, has_inner = false, has_outer = false;
  BevelColors colors;
};

ShadowRowJob make_shadow_job(const drawing::RenderShadow& s, const AlphaPatch& patch, std::uint32_t w);
BevelRowJob make_bevel_job(const drawing::RenderBevel& b, const AlphaPatch& patch, std::uint32_t w);

void shadow_row(const ShadowRowJob& job, std::int64_t y, std::uint32_t* row);
void bevel_row(const BevelRowJob& job, std::int64_t y, std::uint32_t* row);

// Every row of the w x h plane through the row job, in chunks of whole rows on the pool.
void apply_shadow_rows(const drawing::RenderShadow& s, const AlphaPatch& patch, std::uint32_t* px, std::uint32_t w,
                       std::uint32_t h);
void apply_bevel_rows(const drawing::RenderBevel& b, const AlphaPatch& patch, std::uint32_t* px, std::uint32_t w,
                      std::uint32_t h);

}  // namespace orv::render
