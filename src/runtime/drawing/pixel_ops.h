#pragma once

// The pixel work BitmapData natives share: the central fill, which runs at once or behind a
// busy plane's jobs, and the plane copy of clone.

#include <cstdint>

#include "runtime/drawing/bitmap_store.h"

namespace orv::drawing {

// Fills r (clipped to the store by the caller) with a premultiplied colour; a lazy store is
// left alone. The caller takes the new version and adds the dirty rectangle.
void fill_rect_pixels(BitmapStore& s, PixelRect r, std::uint32_t color);
// The fill as a job on the plane; a fill of the whole plane first gives it a fresh buffer.
void queue_fill_job(std::uint32_t color, render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, PixelRect r,
                    bool urgent);
// A copy of a w x h plane: behind its writers as a job when it is busy, else at once.
render::PlaneBuffer clone_plane(render::PlaneBuffer& source, std::uint32_t w, std::uint32_t h);
// The band body of that job: the band's rows copied from the first source.
void clone_band_job(const render::BandView& band, std::span<const render::PlaneView> sources);

}  // namespace orv::drawing
