#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/render/draw_item.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/raster_scratch.h"

// The drawing state of one thread for one draw. Never shared between threads: every thread that
// takes part in a banded draw makes its own.
namespace orv::render {

using Matrix = flash::DisplayMatrix;

class NodeBoxes;

// The pixel box that leaves drawn in bounds mode add to: the union of the boxes every drawing
// call would touch, or everything when one of them cannot tell.
struct LeafBox {
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  bool everything = false;

  void add(std::int64_t ax0, std::int64_t ay0, std::int64_t ax1, std::int64_t ay1) {
    if (ax0 >= ax1 || ay0 >= ay1) return;
    x0 = x0 < ax0 ? x0 : ax0;
    y0 = y0 < ay0 ? y0 : ay0;
    x1 = x1 > ax1 ? x1 : ax1;
    y1 = y1 > ay1 ? y1 : ay1;
  }
  bool empty() const { return !everything && (x0 >= x1 || y0 >= y1); }
};

// Where a band's walk resumes and where it takes a snapshot; set only by set_band_walk_state.
struct WalkState {
  // Child indices from the walk's root down to the current object, -1 for each layer level.
  std::vector<std::int32_t> draw_path;
  std::vector<std::int32_t> resume_path;
  std::uint8_t drawing = 1;  // 0 while the walk skips what lies before the resume point
  std::vector<std::int32_t> snapshot_path;
  std::uint8_t snapshot_taken = 1;
  std::uint32_t* snapshot_pixels = nullptr;  // owned by the still plan, never freed here
  std::int32_t snapshot_stride = 0;

  // Back to the state of a fresh context, the paths' storage given back.
  void reset() {
    std::vector<std::int32_t>().swap(draw_path);
    std::vector<std::int32_t>().swap(resume_path);
    std::vector<std::int32_t>().swap(snapshot_path);
    drawing = 1;
    snapshot_taken = 1;
    snapshot_pixels = nullptr;
    snapshot_stride = 0;
  }
};

struct RenderContext {
  WalkState walk;
  Matrix base_matrix;  // stage coordinates to target pixels
  double pixel_scale = 1.0;  // target pixels per stage unit
  std::uint8_t mask_mode = 0;  // every fill opaque white while a mask plane is drawn
  std::uint8_t high_quality = 0;  // high-resolution backings and Lanczos enlargement
  std::uint8_t interpolate = 0;  // placement between the previous and the current tick
  // Where the current target's pixel (0, 0) lies in the top-level target: the sum of the
  // origins of the layers and clip layers drawn into, so that masks placed in top-level
  // coordinates land right inside them.
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::uint32_t walk_depth = 0;  // display levels below the walk's root
  RasterScratch raster;
  // Present only while recording: fill_paths and fill_rect append items and draw nothing.
  std::optional<Recording> recording;
  // Present only while the GPU renderer collects vector content: fills are appended, not drawn.
  std::optional<std::vector<VectorFill>> vector_fills;
  // Set only while leaves are measured: every drawing call adds its pixel box here and draws
  // nothing.
  LeafBox* leaf_box = nullptr;
  // The frame's boxes of the display objects under the walk's root, shared read-only by the
  // bands: a child whose box misses the band's clip is passed by without being walked.
  const NodeBoxes* node_boxes = nullptr;
  // In a banded draw, the rectangle the whole draw covers in top-level target pixels, of which
  // each band's clip is a piece; empty outside banded draws.
  PixelBounds whole_target;
};

// A stage render at (sx, sy) target pixels per stage unit.
RenderContext make_stage_context(double sx, double sy);
// The rectangle bands of a bitmap draw.
RenderContext make_identity_context(double pixel_scale, bool high_quality);
// The display-object bands of a bitmap draw.
RenderContext make_matrix_context(const Matrix& matrix, double pixel_scale, bool high_quality);

}  // namespace orv::render
