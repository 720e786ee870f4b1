// Timeline filters: a clip that wraps every step re-creates its twenty children with two filters
// each (a glow and a drop shadow from their SWF records). The filter objects are built from the
// records without running a constructor; beside it the same forty objects made by constructing
// their classes with the same values as arguments, as a script would.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fresh_player.h"
#include "sprite_library.h"
#include "support/filter_writer.h"
#include "support/shape_writer.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/flash/timeline_setup.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/calls.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_shape.h"

namespace {

using namespace orv;
using orv::abi::Value;

constexpr std::uint16_t kShape = 1;
constexpr std::uint16_t kSprite = 2;
constexpr std::uint16_t kChildren = 20;
constexpr std::int64_t kFiltersPerFrame = 2 * kChildren;

using bench::put_tag;
using test::put16;

const std::array<swf::SwfFilter, 2>& filter_records() {
  static const std::array<swf::SwfFilter, 2> records = [] {
    swf::SwfFilter glow;
    glow.kind = swf::SwfFilter::glow;
    glow.color = 0x33FF00B3;
    glow.blur_x = glow.blur_y = 8 << 16;
    glow.strength = 2 << 8;
    glow.flags = 0x21;
    swf::SwfFilter shadow;
    shadow.kind = swf::SwfFilter::drop_shadow;
    shadow.color = 0x000000FF;
    shadow.blur_x = shadow.blur_y = 4 << 16;
    shadow.angle = 51472;  // about 45 degrees
    shadow.distance = 4 << 16;
    shadow.strength = 1 << 8;
    shadow.flags = 0x21;
    return std::array<swf::SwfFilter, 2>{glow, shadow};
  }();
  return records;
}

// A shape and a two-frame sprite: frame 1 places the shape, filtered, at twenty depths; frame 2
// is empty, so each wrap to frame 1 makes the twenty again.
swf::SwfFile& library_swf() {
  static auto* file = [] {
    const std::vector<std::uint8_t> filters = test::filter_list_data(filter_records());
    std::vector<std::uint8_t> frames;
    for (std::uint16_t d = 1; d <= kChildren; ++d) {
      std::vector<std::uint8_t> place = {0x02, 0x01};  // a character; a filter list
      put16(place, d);
      put16(place, kShape);
      place.insert(place.end(), filters.begin(), filters.end());
      put_tag(frames, swf::tag_code::place_object3, place);
    }
    put_tag(frames, swf::tag_code::show_frame, {});
    for (std::uint16_t d = 1; d <= kChildren; ++d) {
      std::vector<std::uint8_t> remove;
      put16(remove, d);
      put_tag(frames, swf::tag_code::remove_object2, remove);
    }
    put_tag(frames, swf::tag_code::show_frame, {});
    put_tag(frames, swf::tag_code::end, {});
    return bench::sprite_library(kShape, kSprite, 2, frames);
  }();
  return *file;
}

void start() {
  bench::fresh_player();
  drawing::install_drawing_hooks();  // the filter constructor
  (void)flash::load_asset_library(library_swf());
}

void finish() {
  flash::reset_asset_library();
  memory::finish_sweep(true);
  flash::reset_player();
}

// The garbage of a few hundred frames, collected and freed outside the timing: the freeing
// thread would otherwise share the pinned core with the timed loop.
void collect_now_and_then(benchmark::State& state, std::uint64_t& n) {
  if (++n % 256 != 0) return;
  state.PauseTiming();
  (void)memory::collect();
  memory::finish_sweep(true);
  memory::wait_for_gc_free();
  state.ResumeTiming();
}

void BM_PlaceFilteredFrame(benchmark::State& state) {
  start();
  object::AsObject* clip = flash::new_display_object(flash::flash_classes().movie_clip);
  flash::DisplayNode& n = flash::display_node_of(clip);
  n.character_id = kSprite;
  flash::add_child_checked(flash::player().stage, clip, 0);
  std::uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(flash::place_timeline_frame(clip, 1, false));
    benchmark::DoNotOptimize(flash::place_timeline_frame(clip, 2, true));
    collect_now_and_then(state, k);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiltersPerFrame);
  finish();
}
BENCHMARK(BM_PlaceFilteredFrame);

// The record road alone: a frame's forty filter objects.
void BM_PlaceFilteredFrameRecordRoad(benchmark::State& state) {
  start();
  const std::array<swf::SwfFilter, 2>& records = filter_records();
  std::uint64_t k = 0;
  for (auto _ : state) {
    for (std::uint16_t c = 0; c < kChildren; ++c) benchmark::DoNotOptimize(flash::filters_from_records(records));
    collect_now_and_then(state, k);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiltersPerFrame);
  finish();
}
BENCHMARK(BM_PlaceFilteredFrameRecordRoad);

// The same objects through the filter constructors, with the values the records give.
void BM_PlaceFilteredFrameConstructorRoad(benchmark::State& state) {
  start();
  object::AsClass* glow = nullptr;
  object::AsClass* shadow = nullptr;
  for (const flash::FilterClass& f : flash::filter_class_table()) {
    if (f.kind == 1) glow = f.cls;
    if (f.kind == 2) shadow = f.cls;
  }
  using orv::abi::box_boolean, orv::abi::box_int, orv::abi::box_number;
  const std::array<Value, 8> glow_args = {box_int(0x33FF00), box_number(0xB3 / 255.0), box_number(8), box_number(8),
                                          box_number(2),     box_int(1),                box_boolean(false),
                                          box_boolean(false)};
  const std::array<Value, 11> shadow_args = {
      box_number(4), box_number(51472 / 65536.0 * 57.29577951308232), box_int(0), box_number(1), box_number(4),
      box_number(4), box_number(1), box_int(1), box_boolean(false), box_boolean(false), box_boolean(false)};
  std::uint64_t k = 0;
  for (auto _ : state) {
    for (std::uint16_t c = 0; c < kChildren; ++c) {
      std::vector<Value> made;
      made.reserve(2);
      made.push_back(object::construct_class(glow, glow_args.data(), glow_args.size()).value);
      made.push_back(object::construct_class(shadow, shadow_args.data(), shadow_args.size()).value);
      benchmark::DoNotOptimize(made);
    }
    collect_now_and_then(state, k);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFiltersPerFrame);
  finish();
}
BENCHMARK(BM_PlaceFilteredFrameConstructorRoad);

}  // namespace
