// Timelines: one advance of a stage full of playing clips (each a five-frame sprite whose ten
// children move every frame and keep their identity), and the frame jump that compares a clip's
// children with a stored frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fresh_player.h"
#include "sprite_library.h"
#include "support/shape_writer.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_shape.h"

namespace {

using namespace orv;

constexpr std::uint16_t kShape = 1;
constexpr std::uint16_t kSprite = 2;
constexpr std::uint16_t kDepths = 10;

using bench::put_tag;
using test::put16;

// A shape and a five-frame sprite: frame 1 places the shape at ten depths, frames 2 to 5 change
// every depth's ratio.
swf::SwfFile& library_swf() {
  static auto* file = [] {
    std::vector<std::uint8_t> frames;
    for (std::uint16_t d = 1; d <= kDepths; ++d) {
      std::vector<std::uint8_t> place = {0x02};
      put16(place, d);
      put16(place, kShape);
      put_tag(frames, swf::tag_code::place_object2, place);
    }
    put_tag(frames, swf::tag_code::show_frame, {});
    for (std::uint16_t f = 2; f <= 5; ++f) {
      for (std::uint16_t d = 1; d <= kDepths; ++d) {
        std::vector<std::uint8_t> modify = {0x11};
        put16(modify, d);
        put16(modify, f);
        put_tag(frames, swf::tag_code::place_object2, modify);
      }
      put_tag(frames, swf::tag_code::show_frame, {});
    }
    put_tag(frames, swf::tag_code::end, {});
    return bench::sprite_library(kShape, kSprite, 5, frames);
  }();
  return *file;
}

void fresh_player() {
  bench::fresh_player();
  (void)flash::load_asset_library(library_swf());
}

// A playing clip of the sprite on the stage at frame 1.
object::AsObject* staged_clip() {
  object::AsObject* clip = flash::new_display_object(flash::flash_classes().movie_clip);
  flash::DisplayNode& n = flash::display_node_of(clip);
  n.character_id = kSprite;
  flash::TimelineRecord& t = *n.timeline;
  t.definition = flash::asset_library().timeline(kSprite);
  t.total_frames = t.definition->frame_count();
  (void)flash::place_timeline_frame(clip, 1, false);
  flash::add_child_checked(flash::player().stage, clip, 0);
  return clip;
}

void finish() {
  flash::reset_asset_library();
  memory::finish_sweep(true);
  flash::reset_player();
}

void BM_AdvanceTimelines(benchmark::State& state) {
  fresh_player();
  std::vector<flash::TimelineRecord*> clips;
  for (std::int64_t i = 0; i < state.range(0); ++i) clips.push_back(flash::display_node_of(staged_clip()).timeline.get());
  for (auto _ : state) {
    flash::advance_timelines(flash::player().stage);
    // Frames 1 and 2 hold the same objects: restarting at 1 keeps every step sequential.
    for (flash::TimelineRecord* t : clips) {
      if (t->current_frame == 5) t->current_frame = 1;
    }
    flash::player().queued_scripts.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  finish();
}
BENCHMARK(BM_AdvanceTimelines)->Arg(1)->Arg(100);

void BM_PlaceFrameJump(benchmark::State& state) {
  fresh_player();
  object::AsObject* clip = staged_clip();
  std::uint16_t frame = 5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(flash::place_timeline_frame(clip, frame, false));
    frame = frame == 5 ? 2 : 5;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  finish();
}
BENCHMARK(BM_PlaceFrameJump);

}  // namespace
