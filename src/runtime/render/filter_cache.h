#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/drawing/render_filter.h"
#include "runtime/render/filter_apply.h"

// The memo of filtered layers: a layer whose pixels and filter list are the same as in one of
// the last few frames takes the stored result instead of being filtered again.
namespace orv::render {

// The text forms of filters, which also key the memo.
void render_filter_text(const drawing::RenderFilter& f, std::string& out);
void render_filter_ref_text(const drawing::RenderFilter* f, std::string& out);
void filter_list_text(std::span<const drawing::RenderFilter> list, std::string& out);

// The two finished hash lanes of a plane of len pixels, w wide, with the list's text.
struct FilterKey {
  std::uint64_t a = 0, b = 0;
  friend bool operator==(const FilterKey&, const FilterKey&) = default;
};
FilterKey filter_cache_key(const std::uint32_t* pixels, std::uint64_t len, std::uint64_t w, std::string_view text);

// Applies the list in order to the w x h plane, through the memo when the plane is large enough.
// A plane that is a piece of a larger layer (one band's rows of it) passes the whole layer's
// pixel count as `whole`, which then decides instead of the piece's: 0 means the plane is whole.
void apply_filters_memo(std::span<const drawing::RenderFilter> filters, std::uint32_t* pixels, std::uint32_t w,
                        std::uint32_t h, std::uint64_t whole = 0);
// The same, except that a hit leaves the plane as drawn and returns the stored result, for the
// caller to read in the plane's place; null when the plane holds the filtered pixels.
StoredFilterResult filter_layer_memo(std::span<const drawing::RenderFilter> filters, std::uint32_t* pixels,
                                     std::uint32_t w, std::uint32_t h, std::uint64_t whole = 0);

// One frame step: entries unused for more than three frames go.
void advance_filter_cache_frame();

// Bytes of stored pixels, read under the lock.
std::uint64_t filter_cache_bytes();

// What the memo holds, for its tests: the stored entries' pixel counts and last_used, in list
// order, and the frame counter; and a reset to the empty start state.
struct FilterCacheEntryInfo {
  std::uint64_t len = 0, last_used = 0;
  FilterKey key;
};
std::vector<FilterCacheEntryInfo> filter_cache_entries();
std::uint64_t filter_cache_frame();
void reset_filter_cache();
// For benchmarks: while set, the memo is passed by as under SWDM_NO_FILTER_CACHE.
void set_filter_cache_bypassed(bool on);

}  // namespace orv::render
