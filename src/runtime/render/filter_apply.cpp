/*
 * Hands a layer's filters to one process-wide function pointer; with an empty list or no applier
 * installed, it returns null and leaves the plane as it was.
 */
#include "runtime/render/filter_apply.h"

#include <atomic>

namespace orv::render {
namespace {

std::atomic<FilterApplier>& applier_slot() {
  static std::atomic<FilterApplier> slot{nullptr};
  return slot;
}

}  // namespace

StoredFilterResult apply_filters_cached(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane,
                                        std::int32_t w, std::int32_t h, std::uint64_t whole) {
  if (filters.empty()) return nullptr;
  // The acquire load pairs with the release store in set_filter_applier.
  if (const FilterApplier f = applier_slot().load(std::memory_order_acquire)) return f(filters, plane, w, h, whole);
  return nullptr;
}

void set_filter_applier(FilterApplier applier) { applier_slot().store(applier, std::memory_order_release); }

}  // namespace orv::render
