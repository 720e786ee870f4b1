/*
 * Stores the addresses of three functions in hooks that other code calls through, so they are not
 * reached that way until install_filters has run.
 */
#include "runtime/render/filter_install.h"

#include "runtime/flash/frame_hooks.h"
#include "runtime/render/filter_apply.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/filters.h"
#include "runtime/render/plane_batch_ops.h"

namespace orv::render {
namespace {

StoredFilterResult layer_applier(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane,
                                  std::int32_t w, std::int32_t h, std::uint64_t whole) {
  // Tested before the casts, where a negative size would become a huge unsigned one; null leaves
  // the caller with the plane as it stands.
  if (w <= 0 || h <= 0) return nullptr;
  return filter_layer_memo(filters, plane, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), whole);
}

void work_layer_body(const RenderFilter& filter, std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
  apply_filter(filter.filter, pixels, w, h);
}

}  // namespace

void install_filters() {
  set_filter_applier(&layer_applier);
  filter_bodies().apply_filter = &work_layer_body;
  flash::frame_hooks().age_filter_cache = &advance_filter_cache_frame;
}

}  // namespace orv::render
