/*
 * Gathers the renderer's cache sizes for the memory census, turning pixel counts into bytes at
 * four bytes a pixel; the decoded-library figures are left at zero here.
 */
#include "runtime/render/filter_cache.h"
#include "runtime/render/mips.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/mem_report.h"

namespace orv::startup {

CacheFigures render_cache_figures() {
  CacheFigures c;
  c.filter_memo_bytes = render::filter_cache_bytes();
  c.spare_plane_bytes = 4 * render::spare_buffer_pixels();
  c.scratch_bytes = 4 * render::pooled_buffer_pixels();
  c.smaller_copy_bytes = 4 * render::mip_cache_pixels();
  return c;
}

void install_render_cache_figures() { mem_report_hooks().cache_figures = &render_cache_figures; }

}  // namespace orv::startup
