#pragma once

// The job bodies of the high-resolution refresh: Lanczos and nearest resampling of a
// rectangle of the copy from the logical pixels, per band of the copy's rows.

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/plane_batch.h"

namespace orv::drawing {

// Where the resampling reads: a private copy of the logical rows from first_row on, or the
// first source view (the logical plane).
struct ResampleSource {
  std::vector<std::uint32_t> rows;
  std::uint32_t first_row = 0;
  bool private_rows = false;
};

// One refresh of the copy's rectangle `area`.
struct ResampleJob {
  PixelRect area;  // on the copy
  std::uint32_t source_width = 0, source_height = 0;
  bool lanczos = false;
  render::LanczosTable columns, rows;  // Lanczos: per copy column and row of the area
  std::vector<std::uint32_t> point_columns, point_rows;  // nearest: the source index of each
  ResampleSource source;
};

// The nearest source index of each copy index first .. end - 1:
// min(max(floor((i + 0.5) / scale), 0), n - 1).
std::vector<std::uint32_t> nearest_indices(std::int32_t first, std::int32_t end, double scale, std::uint32_t n);

// Writes the area's rows that lie in the band.
void resample_band_job(const ResampleJob& job, const render::BandView& band,
                       std::span<const render::PlaneView> sources);

}  // namespace orv::drawing
