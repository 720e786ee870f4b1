// The options panel's per-frame upkeep over the options_panel fixture, beside the same reads
// and calls written by hand against the object model (names interned once, public namespace).
// Arg 0: the choice list closed (the four plates read for a help text); arg 1: the list open with
// the pointer over its fourth choice (every plate and choice row read).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/translate_progress.h"
#include "runtime/files/options_panel.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/startup/boot.h"
#include "runtime/startup/launch.h"
#include "runtime/startup/translator.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace {

using namespace orv;
using orv::abi::Value;
using object::AsString;
using object::NamespaceSelector;

// Reads and translates the fixture once per process and shares the result between all the
// benchmarks here; the object is never freed. A failure is not reported at this point: the game
// comes back with empty module code, which panel_scene tests before booting.
startup::PreparedGame& panel_game() {
  static startup::PreparedGame* game = [] {
    auto* g = new startup::PreparedGame();
    std::ifstream in(std::string(ORV_FIXTURE_DIR) + "/as3/options_panel/Main.swf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto file = swf::read_swf(bytes);
    if (!file) return g;
    for (const swf::Tag& tag : file->tags) {
      if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
      // assign replaces what an earlier tag stored, so with several ABC tags the last one that
      // parses is the one translated.
      if (auto block = swf::parse_do_abc(tag.code, file->tag_data(tag))) g->abc.assign(block->abc.begin(), block->abc.end());
    }
    // Moved only after the loop, which still reads the tags and their data through file.
    g->swf = std::move(*file);
    orv::abi::TranslateProgress progress;
    auto module = startup::default_translator()(g->abc, 1, progress);
    if (module) g->module = std::move(*module);
    g->document_class = "Main";
    return g;
  }();
  return *game;
}

// A class is a global property whose name is qualified by its package's public namespace, so the
// package and the class name are interned separately.
Value public_class(std::string_view package, std::string_view name) {
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(package));
  return object::get_global_property(object::intern_str(name), NamespaceSelector::of(ns)).value;
}

// Interns the name on every call, which is fine for building the scene; the timed code uses the
// names held by ByHand instead.
Value call(Value o, std::string_view name, std::vector<Value> args = {}) {
  return object::call_property(o, object::intern_str(name), NamespaceSelector::of(object::NS_PUBLIC), args.data(),
                               args.size(), nullptr)
      .value;
}

// The fixture booted, its screen published with items at yReal 100 and the panel built; with
// OPEN the list is opened by a click on the Max FPS plate and the pointer put over its fourth
// choice. False (and the benchmark skipped) when any of it fails.
bool panel_scene(benchmark::State& state, bool open) {
  // A sweep left pending by earlier work is completed first, so it does not run on into this
  // scene's boot.
  if (memory::sweep_pending()) memory::finish_sweep(true);
  startup::PreparedGame& game = panel_game();
  // The empty check comes first, so boot_player never gets a game whose fixture failed to load or
  // translate.
  if (game.module.code.empty() || !startup::boot_player(game)) {
    state.SkipWithError("the fixture did not boot");
    return false;
  }
  // The panel state outlives a single benchmark, so it is cleared before the panel is installed
  // again.
  files::reset_options_panel();
  files::install_options_panel();
  const Value fixture = public_class("com.velq.games.swdm.steam", "Fixture");
  call(fixture, "setup", {orv::abi::box_int(100)});
  call(fixture, "publish");
  // The panel has to be built by the end of these two frames; the check below skips the benchmark
  // otherwise.
  flash::run_frame();
  flash::run_frame();
  // A reference to the live state, not a snapshot: list_open read further down shows what the step
  // has just done.
  const files::OptionsPanel& p = files::options_panel();
  if (!p.built || p.failed) {
    state.SkipWithError("the panel was not built");
    return false;
  }
  if (open) {
    const Value mouse_event = public_class("flash.events", "MouseEvent");
    // The second argument of MouseEvent is bubbles, so the click sent to the plate also reaches
    // listeners on its ancestors.
    const Value args[] = {object::string_value(object::intern_str("click")), orv::abi::kTrue};
    const Value click = object::construct_value(mouse_event, args, 2).value;
    call(*object::get_property(p.max_fps_row, object::intern_str("plate"), NamespaceSelector::of(object::NS_PUBLIC), nullptr),
         "dispatchEvent", {click});
    // The list sits 270 above the Max FPS row (y 220): stage (659, 45) is list (100, 95).
    flash::player().pointer_x = 659;
    // The list's top is at 220 - 270 = -50, so stage y 45 is 95 inside the list; with rows 30
    // high, 95 / 30 rounds down to 3, the fourth choice.
    flash::player().pointer_y = 45;
    files::options_panel_step();
    if (!p.list_open || p.failed) {
      state.SkipWithError("the list did not open");
      return false;
    }
  }
  return true;
}

// Undoes panel_scene after a measured run. Taking the exception clears a pending one, so it cannot
// leak into the next benchmark; a caller that wants to report one must look before calling this.
void end_scene() {
  files::reset_options_panel();
  memory::finish_sweep(true);
  flash::reset_player();
  (void)object::take_exception();
}

void BM_OptionsPanelUpkeep(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  if (!panel_scene(state, open)) return;
  for (auto _ : state) files::options_panel_step();
  // Checked after the loop because a list that opened or closed midway would mean the time covers
  // the other case's work.
  if (files::options_panel().failed || files::options_panel().list_open != open) state.SkipWithError("the upkeep failed");
  end_scene();
}
BENCHMARK(BM_OptionsPanelUpkeep)->ArgName("open")->Arg(0)->Arg(1);

// The upkeep's reads and calls made directly: the same objects, names interned before the loop.
struct ByHand {
  AsString* plate = object::intern_str("plate");
  AsString* current_frame = object::intern_str("currentFrame");
  AsString* go = object::intern_str("gotoAndStop");
  AsString* y = object::intern_str("y");
  AsString* mouse_x = object::intern_str("mouseX");
  AsString* mouse_y = object::intern_str("mouseY");
  AsString* contents = object::intern_str("arrCntContents");
  AsString* length = object::intern_str("length");
  AsString* info = object::intern_str("mcInfoPanel");
  Value gv = public_class("com.velq.games.swdm.steam", "GV");
  NamespaceSelector pub = NamespaceSelector::of(object::NS_PUBLIC);

  // The result is dereferenced straight away, so callers must pass an object that has the
  // property.
  Value get(Value o, AsString* name) const { return *object::get_property(o, name, pub, nullptr); }
  double number(Value o, AsString* name) const { return *object::to_number(get(o, name)); }
  // Compares the frame first and calls gotoAndStop only on a difference. Once the plates have
  // settled, a pass costs two reads per plate and no call.
  void plate_to(Value row, double frame) const {
    const Value clip = get(row, plate);
    if (number(clip, current_frame) != frame) {
      const Value arg = orv::abi::box_number(frame);
      (void)object::call_property(clip, go, pub, &arg, 1, nullptr);
    }
  }

  // True when one of the four plates stands on frame 2, and false at once when the options clip is
  // no display object or has no parent. It stops at the first such plate, so the full cost of four
  // plates is paid only when the first three are not on frame 2.
  bool closed(const files::OptionsPanel& p) const {
    const flash::DisplayNode* node = flash::as_display_object(p.mc_options);
    if (node == nullptr || node->parent == nullptr) return false;
    for (const Value row : {p.vsync_row, p.max_fps_row, p.lanczos_row, p.trees_row}) {
      if (number(get(row, plate), current_frame) == 2) return true;
    }
    return false;
  }

  void open(const files::OptionsPanel& p) const {
    const flash::DisplayNode* node = flash::as_display_object(p.mc_options);
    if (node == nullptr || node->parent == nullptr) return;
    // Goes on only while the Max FPS row is still at the y recorded in list_row_y; if the row has
    // moved, nothing below is read.
    if (number(p.max_fps_row, y) != p.list_row_y) return;
    const double mx = number(p.choice_list, mouse_x);
    const double my = number(p.choice_list, mouse_y);
    // The upper bounds are exclusive: 270 is nine rows of 30, so floor(my / 30) stays within 0 to
    // 8.
    const bool inside = mx >= 0 && mx < 401 && my >= 0 && my < 270;
    // With the pointer at y 95 this gives 3. Outside the list it is -1, which equals no index, so
    // every choice row goes to frame 1.
    const double lit = inside ? std::floor(my / 30) : -1;
    for (std::size_t j = 0; j < p.choice_rows.size(); ++j) plate_to(p.choice_rows[j], static_cast<double>(j) == lit ? 2 : 1);
    if (inside) {
      // With the pointer inside the list, the plates of the screen's own items are sent to frame
      // 1, so that they do not show as lit beneath it.
      const Value items = get(p.mc_options, contents);
      const double n = number(items, length);
      for (double i = 0; i < n; ++i) {
        const Value item = *object::get_property_by_value(items, orv::abi::box_number(i), pub);
        // The object test comes first so that has_property only sees objects; entries without a
        // plate are passed over.
        if (!orv::abi::is_object(item) || !object::has_property(item, plate)) continue;
        plate_to(item, 1);
      }
      const Value panel = get(gv, info);
      const flash::DisplayNode* info_node = flash::display_node_of_value(panel);
      // Handing the comparison to DoNotOptimize keeps the compiler from discarding the parent
      // check, whose result nothing else uses.
      benchmark::DoNotOptimize(info_node != nullptr && info_node->parent == object::as_object(p.mc_options));
    }
    // Stays last: the item loop sends each plate it finds to frame 1, and this leaves the Max FPS
    // plate on frame 2 whether or not that row was among the items.
    plate_to(p.max_fps_row, 2);
  }
};

void BM_UpkeepReadsByHand(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  if (!panel_scene(state, open)) return;
  const files::OptionsPanel& p = files::options_panel();
  // Built before the loop, so the interning and the GV lookup in its member initialisers are not
  // timed.
  const ByHand hand;
  for (auto _ : state) {
    if (open) {
      hand.open(p);
    } else {
      benchmark::DoNotOptimize(hand.closed(p));
    }
  }
  // Must come before end_scene, which takes the pending exception and would hide the failure.
  if (object::exception_pending()) state.SkipWithError("a read threw");
  end_scene();
}
BENCHMARK(BM_UpkeepReadsByHand)->ArgName("open")->Arg(0)->Arg(1);

}  // namespace
